#pragma once
// Release bundles made at test time: a fresh key, a signed manifest of a small tree, and a zip
// archive written entry by entry, so a case can plant what a release never should hold.

#include <sys/stat.h>
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/updater/build.hpp"
#include "app/updater/platform/signature.hpp"
#include "app/updater/transport/sha256.hpp"

namespace release_fixture {

namespace lx = kestrin_desktop::updater::platform;

inline std::string sha256_of(std::string_view bytes) {
    kestrin_desktop::updater::transport::Sha256 sha;
    sha.update(bytes);
    return sha.hex();
}

struct ZipEntry {
    std::string name;  // the full name inside the archive
    std::string bytes; // content, or a link's target
    unsigned mode = 0; // Unix type and permission bits; 0 records none
};

// One release: what the signed manifest lists, what the archive holds, and how it is signed.
struct Release {
    lx::KeyPair key = lx::generate_key_pair();
    lx::BundleManifest manifest;
    std::map<std::string, std::string> contents; // path -> bytes of files and link targets
    std::vector<ZipEntry> extra;                 // planted beside the listed entries
    std::map<std::string, std::string> replaced; // path -> bytes the archive holds instead
    std::vector<std::string> left_out;           // listed paths the archive lacks
    std::map<std::string, unsigned> zip_modes;   // path -> type bits recorded in the archive
    std::optional<std::string> manifest_text;    // written and signed instead of the manifest's own
    std::optional<std::string> signed_bytes;     // signs these instead of the manifest's text
    std::optional<std::string> signature_text;   // written as the signature instead of one made
    bool signature = true;

    static std::string prefix() {
        return std::string(kestrin_desktop::updater::build::DISPLAY_NAME) + ".app/Contents/";
    }

    void add_dir(const std::string& path, unsigned mode = 0755) {
        manifest.entries.push_back({path, lx::Entry::Type::Dir, mode, 0, {}, {}});
    }
    void add_file(const std::string& path, const std::string& bytes, unsigned mode = 0644) {
        manifest.entries.push_back({path, lx::Entry::Type::File, mode, bytes.size(), sha256_of(bytes), {}});
        contents[path] = bytes;
    }
    void add_link(const std::string& path, const std::string& target) {
        manifest.entries.push_back({path, lx::Entry::Type::Symlink, 0777, 0, {}, target});
        contents[path] = target;
    }

    // A small working bundle of `version` whose program writes `marker` when started.
    static Release standard(const std::string& version, const std::string& marker = "/dev/null") {
        Release r;
        r.manifest.identifier = std::string(kestrin_desktop::updater::build::BUNDLE_IDENTIFIER);
        r.manifest.version = version;
        r.add_dir("bin");
        r.add_file("bin/kestrin-desktop", "#!/bin/sh\necho " + version + " > '" + marker + "'\n", 0755);
        r.add_dir("lib");
        r.add_file("lib/libkestrin.so.1", std::string(5000, 'k'));
        r.add_link("lib/libkestrin.so", "libkestrin.so.1");
        r.add_dir("share", 0555);
        r.add_file("share/readme.txt", "hello\n", 0444);
        r.add_file("Info.json", "{\"version\":\"" + version + "\"}\n");
        return r;
    }

    std::vector<lx::PublicKey> trusted() const { return {key.public_key}; }

    void write(const std::filesystem::path& archive) const {
        int error = 0;
        zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        auto add = [&](const ZipEntry& e) {
            zip_int64_t index;
            if (e.name.ends_with('/')) {
                index = zip_dir_add(z, e.name.c_str(), 0);
            } else {
                auto copy = static_cast<char*>(std::malloc(e.bytes.size() + 1));
                std::memcpy(copy, e.bytes.data(), e.bytes.size());
                index = zip_file_add(z, e.name.c_str(), zip_source_buffer(z, copy, e.bytes.size(), 1), 0);
            }
            if (index >= 0 && e.mode)
                zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                                 static_cast<zip_uint32_t>(e.mode) << 16);
        };
        auto text = manifest_text.value_or(manifest.to_json());
        if (signature) {
            add({prefix() + "Signature/manifest.json", text, S_IFREG | 0644});
            add({prefix() + "Signature/manifest.sig",
                 signature_text.value_or(*lx::sign(signed_bytes.value_or(text), key.secret_hex.view())),
                 S_IFREG | 0644});
        }
        for (const auto& e : manifest.entries) {
            if (std::find(left_out.begin(), left_out.end(), e.path) != left_out.end())
                continue;
            unsigned type = e.type == lx::Entry::Type::Dir       ? S_IFDIR
                            : e.type == lx::Entry::Type::Symlink ? S_IFLNK
                                                                 : S_IFREG;
            if (auto m = zip_modes.find(e.path); m != zip_modes.end())
                type = m->second;
            auto bytes = replaced.contains(e.path)   ? replaced.at(e.path)
                         : contents.contains(e.path) ? contents.at(e.path)
                                                     : std::string();
            add({prefix() + e.path + (e.type == lx::Entry::Type::Dir ? "/" : ""), bytes, type | e.mode});
        }
        for (const auto& e : extra)
            add(e);
        zip_close(z);
    }
};

// Nothing but the end records of an archive that declares `entries` entries and a central
// directory of `index_bytes` (zip64).
inline std::string declared_only_archive(std::uint64_t entries, std::uint64_t index_bytes = 0) {
    std::string out;
    auto le = [&](std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>(v >> (8 * i) & 0xff);
    };
    le(0x06064b50, 4), le(44, 8), le(45, 2), le(45, 2), le(0, 4), le(0, 4);
    le(entries, 8), le(entries, 8), le(index_bytes, 8), le(0, 8);
    le(0x07064b50, 4), le(0, 4), le(0, 8), le(1, 4);
    le(0x06054b50, 4), le(0, 2), le(0, 2), le(0xffff, 2), le(0xffff, 2), le(0xffffffff, 4), le(0xffffffff, 4);
    le(0, 2);
    return out;
}

// Flips a byte inside the stored data of the entry named `name`.
inline void damage_entry(const std::filesystem::path& archive, const std::string& name) {
    std::ifstream in(archive, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto u16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at]) |
                                        static_cast<unsigned char>(bytes[at + 1]) << 8);
    };
    for (auto header = bytes.find("PK\x03\x04"); header != std::string::npos;
         header = bytes.find("PK\x03\x04", header + 4))
        if (bytes.compare(header + 30, name.size(), name) == 0) {
            bytes[header + 30 + u16(header + 26) + u16(header + 28) + 2] ^= 0x55;
            break;
        }
    std::ofstream(archive, std::ios::binary) << bytes;
}

// A running bundle to replace: "{dir}/Kestrin Dev.app" with its program and Info.json.
inline std::filesystem::path make_installed_bundle(const std::filesystem::path& dir) {
    auto bundle = dir / (std::string(kestrin_desktop::updater::build::DISPLAY_NAME) + ".app");
    std::filesystem::create_directories(bundle / "Contents" / "bin");
    std::ofstream(bundle / "Contents" / "bin" / "kestrin-desktop") << "#!/bin/sh\necho old\n";
    std::ofstream(bundle / "Contents" / "Info.json") << "{\"version\":\"0.0.0-dev-6\"}\n";
    return bundle;
}

} // namespace release_fixture
