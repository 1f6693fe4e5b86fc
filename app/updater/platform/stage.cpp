#include "app/updater/platform/stage.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>

#include "app/updater/build.hpp"
#include "app/updater/error.hpp"
#include "app/updater/platform/bundle.hpp"
#include "app/updater/platform/tree.hpp"
#include "app/updater/transport/sha256.hpp"
#include "base/fd.hpp"
#include "core/hub/file_io.hpp"

namespace kestrin_desktop::updater::platform {
namespace fs = std::filesystem;
namespace {

constexpr std::uint64_t MAX_SIGNATURE_MANIFEST = 64u << 20;
constexpr std::uint64_t MAX_SIGNATURE = 4096;

base::Error refused(std::string message) { return base::Error::invalid_params(std::move(message)); }

base::Error zip_failure(zip_t* z) {
    return base::Error::io(std::string("could not unpack the update (") + zip_strerror(z) + ")");
}

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string bundle_root() { return std::string(build::DISPLAY_NAME) + ".app/"; }
std::string contents_root() { return bundle_root() + "Contents/"; }

// A whole small entry, refused past `cap` bytes.
base::Result<std::string> read_entry(zip_t* z, zip_int64_t index, std::uint64_t cap, std::string_view what) {
    std::unique_ptr<zip_file_t, ZipFileCloser> f(zip_fopen_index(z, static_cast<zip_uint64_t>(index), 0));
    if (!f)
        return zip_failure(z);
    std::string out;
    char buffer[1 << 14];
    while (true) {
        auto n = zip_fread(f.get(), buffer, sizeof buffer);
        if (n < 0)
            return zip_failure(z);
        if (n == 0)
            return out;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > cap)
            return refused("the update's " + std::string(what) + " is larger than Kestrin reads");
    }
}

// The Unix file type the archive records for an entry, or 0 when it records none.
unsigned zip_file_type(zip_t* z, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(z, index, 0, &opsys, &attributes) != 0 || opsys != ZIP_OPSYS_UNIX)
        return 0;
    return (attributes >> 16) & S_IFMT;
}

base::Result<void> check_archive_entries(zip_t* z, const BundleManifest& m) {
    std::map<std::string_view, const Entry*> listed;
    for (const auto& e : m.entries)
        listed.emplace(e.path, &e);
    auto root = contents_root();
    auto count = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (!raw)
            return zip_failure(z);
        std::string_view name = raw;
        bool folder = name.ends_with('/');
        std::string_view rel = name.starts_with(root) ? name.substr(root.size()) : std::string_view();
        if (folder && !rel.empty())
            rel.remove_suffix(1);
        if (name == bundle_root() || name == root || name == contents_root() + "Signature/" ||
            rel == MANIFEST_NAME || rel == SIGNATURE_NAME)
            continue;
        auto it = rel.empty() ? listed.end() : listed.find(rel);
        if (it == listed.end())
            return refused("the update's archive holds " + std::string(name) +
                           ", which its signature doesn't list");
        unsigned type = zip_file_type(z, static_cast<zip_uint64_t>(i));
        unsigned expected = it->second->type == Entry::Type::Dir       ? S_IFDIR
                            : it->second->type == Entry::Type::Symlink ? S_IFLNK
                                                                       : S_IFREG;
        if (type == S_IFCHR || type == S_IFBLK || type == S_IFIFO || type == S_IFSOCK)
            return refused("the update's archive holds " + std::string(rel) + " as a special file");
        if ((type && type != expected) || folder != (expected == S_IFDIR))
            return refused("the update's archive holds " + std::string(rel) + " as another kind of entry");
    }
    return base::ok();
}

// The folder holding `path` inside Contents, opened one level at a time without following
// a link.
base::Result<base::Fd> open_parent(int contents, std::string_view path) {
    base::Fd dir(::dup(contents));
    if (!dir.valid())
        return base::Error::from_io_error(errno);
    for (auto slash = path.find('/'); slash != path.npos; slash = path.find('/')) {
        std::string segment(path.substr(0, slash));
        base::Fd next(::openat(dir.get(), segment.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid())
            return base::Error::from_io_error(errno);
        dir = std::move(next);
        path.remove_prefix(slash + 1);
    }
    return dir;
}

std::string leaf(std::string_view path) { return std::string(path.substr(path.rfind('/') + 1)); }

base::Result<void> extract_file(zip_t* z, zip_int64_t index, int parent, const Entry& e) {
    auto name = leaf(e.path);
    base::Fd out(::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid())
        return os_error("could not write the update's " + e.path, errno);
    std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(z, static_cast<zip_uint64_t>(index), 0));
    if (!in)
        return zip_failure(z);
    transport::Sha256 sha;
    std::uint64_t total = 0;
    static thread_local std::string buffer(1 << 16, '\0');
    while (true) {
        auto n = zip_fread(in.get(), buffer.data(), buffer.size());
        if (n < 0)
            return zip_failure(z);
        if (n == 0)
            break;
        total += static_cast<std::uint64_t>(n);
        if (total > e.size)
            return refused("the update's " + e.path + " is larger than its listed size");
        sha.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        TRY(kestrin_core::hub::file_io::write_all(
            out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(n))));
    }
    if (total != e.size || sha.hex() != e.sha256)
        return refused("the update's " + e.path + " does not match its signature");
    if (::fchmod(out.get(), e.mode) != 0)
        return base::Error::from_io_error(errno);
    return base::ok();
}

base::Result<void> extract(zip_t* z, const BundleManifest& m, const fs::path& contents) {
    base::Fd root(::open(contents.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root.valid())
        return base::Error::from_io_error(errno);
    auto prefix = contents_root();
    for (const auto& e : m.entries) {
        auto parent = TRY(open_parent(root.get(), e.path));
        auto name = leaf(e.path);
        if (e.type == Entry::Type::Dir) {
            // Writable for now; the listed modes are set once everything is in place.
            if (::mkdirat(parent.get(), name.c_str(), 0700) != 0)
                return os_error("could not write the update's " + e.path, errno);
            continue;
        }
        auto index = zip_name_locate(z, (prefix + e.path).c_str(), ZIP_FL_ENC_RAW);
        if (index < 0)
            return refused("the update's archive lacks " + e.path);
        if (e.type == Entry::Type::File) {
            TRY(extract_file(z, index, parent.get(), e));
        } else {
            auto target = TRY(read_entry(z, index, 4096, e.path));
            if (target != e.target)
                return refused("the update's " + e.path + " does not match its signature");
            if (::symlinkat(target.c_str(), parent.get(), name.c_str()) != 0)
                return os_error("could not write the update's " + e.path, errno);
        }
    }
    // Children before parents, so a read-only folder never blocks setting what is inside.
    for (auto it = m.entries.rbegin(); it != m.entries.rend(); ++it)
        if (it->type == Entry::Type::Dir) {
            auto parent = TRY(open_parent(root.get(), it->path));
            if (::fchmodat(parent.get(), leaf(it->path).c_str(), it->mode, 0) != 0)
                return base::Error::from_io_error(errno);
        }
    return base::ok();
}

base::Result<BundleManifest> read_signed_manifest(zip_t* z, std::string_view version,
                                                  const std::vector<PublicKey>& trusted) {
    auto root = contents_root();
    auto manifest_index = zip_name_locate(z, (root + std::string(MANIFEST_NAME)).c_str(), ZIP_FL_ENC_RAW);
    auto signature_index = zip_name_locate(z, (root + std::string(SIGNATURE_NAME)).c_str(), ZIP_FL_ENC_RAW);
    auto not_ours = "the update's signature is not one of Kestrin's release keys";
    if (manifest_index < 0 || signature_index < 0)
        return with_context(not_ours, refused("the update has no signature"));
    auto bytes = TRY(read_entry(z, manifest_index, MAX_SIGNATURE_MANIFEST, "signed manifest"));
    auto signature = TRY(read_entry(z, signature_index, MAX_SIGNATURE, "signature"));
    if (auto checked = check_signature(bytes, signature, trusted); !checked)
        return with_context(not_ours, checked.error());
    auto m = TRY(BundleManifest::parse(bytes));
    if (m.identifier != build::BUNDLE_IDENTIFIER)
        return refused("the update is not " + std::string(build::BUNDLE_IDENTIFIER));
    if (m.version != version)
        return refused("the update is not version " + std::string(version));
    return m;
}

} // namespace

base::Result<StagedBundle> stage(const fs::path& archive, std::string_view version, const fs::path& bundle,
                                 const std::vector<PublicKey>& trusted, const StageLimits& limits) {
    auto parent = bundle.parent_path();
    if (parent.empty() || parent == bundle)
        return base::Error::invalid_params("Kestrin.app has no parent folder");

    int zip_error = 0;
    std::unique_ptr<zip_t, ZipCloser> z(zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &zip_error));
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, zip_error);
        std::string text = zip_error_strerror(&e);
        zip_error_fini(&e);
        return base::Error::io("could not unpack the update (" + text + ")");
    }
    auto manifest = TRY(read_signed_manifest(z.get(), version, trusted));
    std::uint64_t bytes = 0;
    bool too_large = false;
    for (const auto& e : manifest.entries) {
        too_large |= e.size > limits.max_bytes - bytes;
        bytes += too_large ? 0 : e.size;
    }
    if (manifest.entries.size() > limits.max_entries || too_large ||
        static_cast<std::uint64_t>(zip_get_num_entries(z.get(), 0)) > limits.max_entries + 8)
        return refused("the update is larger than Kestrin unpacks");
    TRY(check_archive_entries(z.get(), manifest));

    // A new private folder per staging, never one that an earlier staging (whose build a
    // quit-time install may still swap in) left.
    auto pattern = (parent / (std::string(STAGING_PREFIX) + std::string(version) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        return os_error("could not make the staging folder", errno);
    fs::path folder = pattern;
    fs::path app = folder / (std::string(build::DISPLAY_NAME) + ".app");
    auto unpacked = [&]() -> base::Result<void> {
        if (::mkdir(app.c_str(), 0755) != 0 || ::mkdir((app / "Contents").c_str(), 0755) != 0)
            return os_error("could not make the staging folder", errno);
        TRY(extract(z.get(), manifest, app / "Contents"));
        return verify_tree(app / "Contents", manifest, Hashing::Skip);
    }();
    if (!unpacked) {
        (void)force_remove(folder);
        return unpacked.error();
    }
    return StagedBundle{app, bundle, std::move(manifest)};
}

base::Result<StagedBundle> stage(const fs::path& archive, std::string_view version) {
    auto bundle = running_bundle();
    if (!bundle)
        return base::Error::invalid_params("Kestrin is not running from Kestrin.app");
    return stage(archive, version, *bundle, release_keys());
}

} // namespace kestrin_desktop::updater::platform
