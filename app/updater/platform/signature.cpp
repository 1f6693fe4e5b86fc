/*
 * Writes, reads, signs and verifies the listing of a bundle's contents. On the release side
 * BundleManifest::to_json produces the bytes and sign covers them; on the update side
 * check_signature must accept the same bytes before BundleManifest::parse turns them back into
 * entries. Parsing also applies the path, mode and link rules, in two passes for links: each
 * target's text as it is met, then the links followed through one another once the listing is
 * complete.
 */
#include "app/updater/platform/signature.hpp"

#include <sodium.h>

#include <algorithm>
#include <map>
#include <set>

#include "app/updater/error.hpp"
#include "app/updater/transport/sha256.hpp"
#include "base/check.hpp"
#include "base/hex.hpp"
#include "core/json/read.hpp"
#include "core/json/write.hpp"

namespace kestrin_desktop::updater::platform {
namespace json = kestrin_core::json;
namespace {

// These words are the ones BundleManifest::parse accepts, so a change here has to be made there
// too.
std::string_view type_text(Entry::Type t) {
    switch (t) {
    case Entry::Type::File:
        return "file";
    case Entry::Type::Dir:
        return "dir";
    case Entry::Type::Symlink:
        return "symlink";
    }
    return "file";
}

// sodium_init gives 0 the first time and 1 when it has already run, so each function that needs
// libsodium can call this again.
void init_sodium() { KESTRIN_ASSERT(sodium_init() >= 0, "libsodium set-up failed"); }

base::Error refused(std::string message) { return base::Error::invalid_params(std::move(message)); }

const std::string* string_member(const json::Value& o, std::string_view key) {
    auto v = o.find(key);
    return v ? v->as_string() : nullptr;
}

// Accepts 1 to 4096 bytes of "/"-separated segments. An empty segment is refused as well, so
// "a//b" and "a/" fail just as "a/../b" does, and one entry cannot be spelled in two ways.
bool safe_path(std::string_view path) {
    if (path.empty() || path.size() > 4096 || path.front() == '/' || path.find('\0') != path.npos)
        return false;
    for (std::size_t start = 0;;) {
        auto end = path.find('/', start);
        auto seg = path.substr(start, end == path.npos ? path.npos : end - start);
        if (seg.empty() || seg == "." || seg == "..")
            return false;
        if (end == path.npos)
            return true;
        start = end + 1;
    }
}

// "bin/tools/x" gives "bin/tools", and a top-level "bin" gives an empty view, which ends the loops
// that climb with it.
std::string_view parent_of(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == path.npos ? std::string_view() : path.substr(0, slash);
}

// A relative link target that stays inside the bundle's Contents folder from where it sits.
bool link_stays_inside(std::string_view path, std::string_view target) {
    if (target.empty() || target.front() == '/' || target.find('\0') != target.npos)
        return false;
    // Counts the folders between Contents and the link. For "bin/tools/x" the depth is 2, so
    // "../../lib/y" runs 1, 0, 1, 2 and passes, while "../../../y" reaches -1 and is refused. This
    // judges the text alone; resolves_inside deals with links met on the way.
    int depth = 0;
    for (auto p = parent_of(path); !p.empty(); p = parent_of(p))
        ++depth;
    for (std::size_t start = 0;;) {
        auto end = target.find('/', start);
        auto seg = target.substr(start, end == target.npos ? target.npos : end - start);
        if (seg == "..") {
            if (--depth < 0)
                return false;
        } else if (!seg.empty() && seg != ".") {
            ++depth;
        }
        if (end == target.npos)
            return true;
        start = end + 1;
    }
}

// Whether `target`, seen from the folder `at` (segments below Contents), stays inside
// Contents once every listed link it passes through is followed as the system will follow it.
// A chain that goes on for more than `hops` links is refused like a loop.
bool resolves_inside(std::vector<std::string>& at, std::string_view target,
                     const std::map<std::string, std::string, std::less<>>& links, int& hops) {
    if (target.empty() || target.front() == '/' || target.find('\0') != target.npos)
        return false;
    // A missing slash makes `end` the full length, so the last segment is handled and `start` then
    // moves past the size, which ends the loop.
    for (std::size_t start = 0; start <= target.size();) {
        auto end = std::min(target.find('/', start), target.size());
        auto seg = target.substr(start, end - start);
        start = end + 1;
        if (seg.empty() || seg == ".")
            continue;
        if (seg == "..") {
            // Going up from Contents itself would leave the bundle.
            if (at.empty())
                return false;
            at.pop_back();
            continue;
        }
        std::string path;
        for (const auto& s : at)
            path.append(s).push_back('/');
        path += seg;
        auto link = links.find(path);
        if (link == links.end()) {
            at.emplace_back(seg);
            continue;
        }
        // `at` still names the folder holding the link, which is where its relative target starts,
        // and afterwards it names where the link led. Take "d/e/up" pointing to "../.." and "x"
        // pointing to "d/e/up/../foo": by text "x" stays inside, but "up" leads to Contents and
        // the next ".." is refused.
        if (--hops < 0 || !resolves_inside(at, link->second, links, hops))
            return false;
    }
    return true;
}

// Every link of the listing, followed through the others, stays inside Contents.
base::Result<void> check_links(const std::vector<Entry>& entries) {
    constexpr int MAX_HOPS = 40; // as many as the system follows before it gives up
    std::map<std::string, std::string, std::less<>> links;
    for (const auto& e : entries)
        if (e.type == Entry::Type::Symlink)
            links.emplace(e.path, e.target);
    // Each link starts with a fresh count of 40, shared by reference through the recursion. The
    // 41st link followed takes it to -1, so "a" to "b" to "a" ends in a refusal.
    for (const auto& [path, target] : links) {
        std::vector<std::string> at;
        // Builds the starting folder from the inside out: for "bin/tools/x" first "tools", then
        // "bin" in front of it. These segments need no link lookup, as parse has required each
        // parent to be a listed folder.
        for (auto p = parent_of(path); !p.empty(); p = parent_of(p))
            at.emplace(at.begin(), p.substr(p.rfind('/') + 1));
        int hops = MAX_HOPS;
        if (!resolves_inside(at, target, links, hops))
            return refused("the update's link " + printable(path) + " points outside the bundle");
    }
    return base::ok();
}

} // namespace

// The result is what gets signed, so a change in layout or member order changes the signature too.
// Members that belong to one kind of entry are written for that kind alone, matching what parse
// asks for.
std::string BundleManifest::to_json() const {
    std::string out;
    json::Writer w(out, json::Layout::Pretty);
    w.begin_object();
    w.member("identifier", identifier);
    w.member("version", version);
    w.key("entries");
    w.begin_array();
    for (const auto& e : entries) {
        w.begin_object();
        w.member("path", e.path);
        w.member("type", type_text(e.type));
        // JSON has no octal numbers, so mode 0755 appears as 493.
        w.member("mode", e.mode);
        if (e.type == Entry::Type::File) {
            w.member("size", e.size);
            w.member("sha256", e.sha256);
        }
        if (e.type == Entry::Type::Symlink)
            w.member("target", e.target);
        w.end_object();
    }
    w.end_array();
    w.end_object();
    out += '\n';
    return out;
}

base::Result<BundleManifest> BundleManifest::parse(std::string_view text) {
    auto root = json::parse(text);
    auto bad = refused("the update's signed manifest is not readable");
    if (!root)
        return bad;
    auto identifier = string_member(*root, "identifier");
    auto version = string_member(*root, "version");
    auto entries = root->find("entries") ? root->find("entries")->as_array() : nullptr;
    if (!identifier || !version || !entries)
        return bad;
    BundleManifest m{*identifier, *version, {}};
    // `seen` holds every path so far and `dirs` just the folders. A child of a file, of a link or
    // of a folder listed later therefore finds no parent in `dirs`.
    std::set<std::string, std::less<>> dirs, seen;
    for (const auto& v : *entries) {
        auto path = string_member(v, "path");
        auto type = string_member(v, "type");
        auto mode = v.find("mode") ? v.find("mode")->as_u64() : std::nullopt;
        if (!path || !type || !mode)
            return bad;
        Entry e;
        e.path = *path;
        if (!safe_path(e.path))
            return refused("the update lists an unsafe path " + printable(e.path));
        if (!seen.insert(e.path).second)
            return refused("the update lists " + printable(e.path) + " twice");
        auto parent = parent_of(e.path);
        if (!parent.empty() && !dirs.contains(parent))
            return refused("the update puts " + printable(e.path) +
                           " under something that isn't a listed folder");
        // Tested on the full 64-bit value before it is narrowed: 04755 leaves 04000 and is
        // refused, and so is a number too big for 32 bits.
        if (*mode & ~std::uint64_t{0777})
            return refused("the update gives " + printable(e.path) + " a mode Kestrin doesn't install");
        e.mode = static_cast<std::uint32_t>(*mode);
        if (*type == "file") {
            auto size = v.find("size") ? v.find("size")->as_u64() : std::nullopt;
            auto sha = string_member(v, "sha256");
            if (!size || !sha || sha->size() != 64 || !base::decode_hex(*sha))
                return bad;
            e.size = *size;
            e.sha256 = *sha;
        } else if (*type == "dir") {
            e.type = Entry::Type::Dir;
            dirs.insert(e.path);
        } else if (*type == "symlink") {
            e.type = Entry::Type::Symlink;
            auto target = string_member(v, "target");
            if (!target)
                return bad;
            if (!link_stays_inside(e.path, *target))
                return refused("the update's link " + printable(e.path) + " points outside the bundle");
            e.target = *target;
        } else {
            return refused("the update lists " + printable(e.path) + " as a " + printable(*type) +
                           ", which Kestrin doesn't install");
        }
        m.entries.push_back(std::move(e));
    }
    // Waits for the whole listing, because a link may pass through another that is listed after
    // it.
    TRY(check_links(m.entries));
    return m;
}

// sign writes this id beside the signature, and check_signature uses it to pick the key.
std::string PublicKey::id() const {
    transport::Sha256 sha;
    sha.update(std::span<const std::uint8_t>(bytes));
    return sha.hex().substr(0, 16);
}

base::Result<PublicKey> PublicKey::from_hex(std::string_view hex) {
    auto bytes = base::decode_hex(hex);
    if (!bytes || bytes->size() != 32)
        return base::Error::invalid_params("a public key is 64 hex digits");
    PublicKey k;
    std::copy(bytes->begin(), bytes->end(), k.bytes.begin());
    return k;
}

KeyPair generate_key_pair() {
    init_sodium();
    KeyPair pair;
    std::uint8_t secret[crypto_sign_SECRETKEYBYTES];
    // The 64 secret bytes become the 128 hex digits that sign expects; the raw bytes and the plain
    // hex text are both wiped before returning.
    crypto_sign_keypair(pair.public_key.bytes.data(), secret);
    auto hex = base::encode_hex(secret);
    pair.secret_hex.assign(hex);
    base::wipe_bytes(hex.data(), hex.size());
    base::wipe_bytes(secret, sizeof secret);
    return pair;
}

base::Result<std::string> sign(std::string_view manifest_bytes, std::string_view secret_hex) {
    init_sodium();
    auto secret = base::decode_hex(secret_hex);
    if (!secret || secret->size() != crypto_sign_SECRETKEYBYTES)
        return base::Error::invalid_params("a secret key is 128 hex digits");
    PublicKey pk;
    // An Ed25519 secret key in libsodium's form contains its public key, so the id can be worked
    // out without asking the caller for it.
    crypto_sign_ed25519_sk_to_pk(pk.bytes.data(), secret->data());
    std::uint8_t sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const std::uint8_t*>(manifest_bytes.data()),
                         manifest_bytes.size(), secret->data());
    // Wiped as soon as the signature exists, before the output text is built.
    base::wipe_bytes(secret->data(), secret->size());
    std::string out;
    json::Writer w(out, json::Layout::Pretty);
    w.begin_object();
    w.member("key", pk.id());
    w.member("signature", base::encode_hex(sig));
    w.end_object();
    out += '\n';
    return out;
}

base::Result<void> check_signature(std::string_view manifest_bytes, std::string_view signature_text,
                                   const std::vector<PublicKey>& trusted) {
    init_sodium();
    auto root = json::parse(signature_text);
    // Unreadable JSON, a missing member and bad hex all end as a null or empty value, so the one
    // test below covers them.
    auto key_id = root ? string_member(*root, "key") : nullptr;
    auto sig_hex = root ? string_member(*root, "signature") : nullptr;
    auto sig = sig_hex ? base::decode_hex(*sig_hex) : std::nullopt;
    if (!key_id || !sig || sig->size() != crypto_sign_BYTES)
        return refused("the signature is not readable");
    // The id merely selects a candidate; the verification below uses the full key. With an empty
    // list every signature is refused here.
    auto key =
        std::find_if(trusted.begin(), trusted.end(), [&](const PublicKey& k) { return k.id() == *key_id; });
    if (key == trusted.end())
        return refused("key " + printable(*key_id) + " is not a release key");
    // Verifies the bytes as they were read. Parsing and rewriting the manifest first could change
    // its spacing and break a valid signature.
    if (crypto_sign_verify_detached(sig->data(), reinterpret_cast<const std::uint8_t*>(manifest_bytes.data()),
                                    manifest_bytes.size(), key->bytes.data()) != 0)
        return refused("the signature does not verify");
    return base::ok();
}

} // namespace kestrin_desktop::updater::platform
