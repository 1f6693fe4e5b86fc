#pragma once
// A release bundle's signature: "Contents/Signature/manifest.json" lists every entry of the
// bundle (path, type, mode, size, SHA-256, link target) with its identifier and version, and
// "manifest.sig" holds an Ed25519 signature of those exact bytes and the signing key's id.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/secret.hpp"

namespace kestrin_desktop::updater::platform {

inline constexpr std::string_view SIGNATURE_DIR = "Signature";
inline constexpr std::string_view MANIFEST_NAME = "Signature/manifest.json";
inline constexpr std::string_view SIGNATURE_NAME = "Signature/manifest.sig";

struct Entry {
    enum class Type : std::uint8_t { File, Dir, Symlink };
    std::string path; // relative to Contents, "/"-separated
    Type type = Type::File;
    std::uint32_t mode = 0; // permission bits
    std::uint64_t size = 0; // files
    std::string sha256;     // files
    std::string target;     // links
};

struct BundleManifest {
    std::string identifier;
    std::string version;
    std::vector<Entry> entries; // every parent before its children

    std::string to_json() const;
    // The listed entries, each path and kind checked: no absolute path, no "." or ".."
    // segment, no unknown type, no set-id or sticky bit, links only within the bundle, and
    // nothing under a link or an unlisted folder.
    static base::Result<BundleManifest> parse(std::string_view text);
};

struct PublicKey {
    std::array<std::uint8_t, 32> bytes{};
    // The first 16 hex digits of the key's SHA-256, named in a signature.
    std::string id() const;
    static base::Result<PublicKey> from_hex(std::string_view hex);
    bool operator==(const PublicKey&) const = default;
};

struct KeyPair {
    PublicKey public_key;
    base::SecretString secret_hex; // the 64-byte Ed25519 secret key as hex
};
KeyPair generate_key_pair();

// The text of "manifest.sig" for the manifest's exact bytes.
base::Result<std::string> sign(std::string_view manifest_bytes, std::string_view secret_hex);

// The signature is well formed, names a trusted key and verifies; the error says which failed.
base::Result<void> check_signature(std::string_view manifest_bytes, std::string_view signature_text,
                                   const std::vector<PublicKey>& trusted);

// The keys release bundles are signed with, fixed when the program is built.
std::vector<PublicKey> release_keys();

} // namespace kestrin_desktop::updater::platform
