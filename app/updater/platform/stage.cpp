/*
 * Unpacks an update archive into a new folder beside the installed bundle and returns that tree
 * once it agrees with the signed listing it carries. Checks come before writing: the declared
 * index size, the signature and version, the listed totals, then the archive's names and kinds.
 * The listing, not the archive, decides which paths, modes and links are created, and file sizes
 * and hashes are compared as the bytes arrive. SignedListing carries the listing's exact bytes
 * from the signature check to the copy kept in the tree.
 */
#include "app/updater/platform/stage.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "app/updater/build.hpp"
#include "app/updater/decide.hpp"
#include "app/updater/error.hpp"
#include "app/updater/platform/bundle.hpp"
#include "app/updater/platform/tree.hpp"
#include "app/updater/transport/sha256.hpp"
#include "base/fd.hpp"
#include "core/hub/file_io.hpp"

namespace kestrin_desktop::updater::platform {
namespace fs = std::filesystem;
namespace {

// These caps bound what read_signed_manifest takes into memory before the signature has been
// checked; 64u << 20 is 67108864 bytes.
constexpr std::uint64_t MAX_SIGNATURE_MANIFEST = 64u << 20;
constexpr std::uint64_t MAX_SIGNATURE = 4096;

// Entries an archive holds beside the listed ones: the bundle's own folders and the signature.
constexpr std::uint64_t ARCHIVE_OVERHEAD = 8;

base::Error refused(std::string message) { return base::Error::invalid_params(std::move(message)); }

base::Error unpack_failure(const char* what_libzip_said) {
    return base::Error::io(std::string("could not unpack the update (") + what_libzip_said + ")");
}
// Opening an entry fails on the archive; reading one fails on the entry, and the archive's own
// error then still says "No error".
base::Error zip_failure(zip_t* z) { return unpack_failure(zip_strerror(z)); }
base::Error zip_file_failure(zip_file_t* f) { return unpack_failure(zip_file_strerror(f)); }

// zip_discard closes the archive without writing, where zip_close would commit changes.
struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Zip fields are little-endian and may start at an odd address, so they are put together byte by
// byte: 0x34 0x12 reads as 0x1234.
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const unsigned char* p) { return le16(p) | static_cast<std::uint32_t>(le16(p + 2)) << 16; }
std::uint64_t le64(const unsigned char* p) { return le32(p) | static_cast<std::uint64_t>(le32(p + 4)) << 32; }

// What an archive's end-of-central-directory records declare, read from its tail (with the
// zip64 record a locator points to): the most entries and the largest central directory over
// every record found there, so no reader can pick one that claims more. None when the tail
// holds no such record.
struct DeclaredIndex {
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
};
std::optional<DeclaredIndex> declared_index(const fs::path& archive) {
    constexpr std::size_t END_RECORD = 22, LOCATOR = 20, ZIP64_END_RECORD = 56;
    constexpr std::size_t TAIL = END_RECORD + 0xFFFF + LOCATOR; // the longest comment, and a locator
    base::Fd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    // A file too short for an end record gives none rather than an error; stage then leaves it to
    // zip_open to report what is wrong.
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || st.st_size < static_cast<off_t>(END_RECORD))
        return std::nullopt;
    auto size = static_cast<std::uint64_t>(st.st_size);
    // A file shorter than TAIL, which is 22 + 65535 + 20 = 65577 bytes, is read whole.
    auto tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(size, TAIL));
    std::vector<unsigned char> tail(tail_size);
    auto tail_at = static_cast<off_t>(size - tail_size);
    if (::pread(fd.get(), tail.data(), tail_size, tail_at) != static_cast<ssize_t>(tail_size))
        return std::nullopt;
    std::optional<DeclaredIndex> most;
    // `i` starts where the last whole record could fit and walks down to 0, from 78 for a 100-byte
    // file. It goes on after a match, since the archive comment can hold bytes that look like a
    // record too.
    for (std::size_t i = tail_size - END_RECORD + 1; i-- > 0;) {
        const unsigned char* end = tail.data() + i;
        if (le32(end) != 0x06054b50)
            continue;
        // The record has two entry counts, for this disk and in total. Taking the larger means
        // that a mismatch cannot lower the result.
        DeclaredIndex found{std::max(le16(end + 8), le16(end + 10)), le32(end + 12)};
        // The locator comes directly before the end record; the test on `i` keeps this read inside
        // the tail.
        if (i >= LOCATOR && le32(end - LOCATOR) == 0x07064b50) {
            unsigned char zip64[ZIP64_END_RECORD];
            auto at = le64(end - LOCATOR + 8);
            if (at <= size - ZIP64_END_RECORD &&
                ::pread(fd.get(), zip64, sizeof zip64, static_cast<off_t>(at)) == sizeof zip64 &&
                le32(zip64) == 0x06064b50) {
                // A field of all ones in the end record stands for the zip64 record's value.
                auto entries = std::max(le64(zip64 + 24), le64(zip64 + 32)), bytes = le64(zip64 + 40);
                // Outside the all-ones case the larger claim wins: 10 entries in the end record
                // and 5000 in the zip64 record count as 5000.
                found.entries = found.entries == 0xFFFF ? entries : std::max(found.entries, entries);
                found.bytes = found.bytes == 0xFFFFFFFF ? bytes : std::max(found.bytes, bytes);
            }
        }
        most = DeclaredIndex{std::max(most ? most->entries : 0, found.entries),
                             std::max(most ? most->bytes : 0, found.bytes)};
    }
    return most;
}

// Has to match the root that pack gives its archives, since names are compared byte for byte.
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
            return zip_file_failure(f.get());
        if (n == 0)
            return out;
        out.append(buffer, static_cast<std::size_t>(n));
        // Checked after each block, so `out` passes the cap by at most one 16384-byte buffer
        // before the refusal. An entry of exactly `cap` bytes is accepted.
        if (out.size() > cap)
            return refused("the update's " + printable(what) + " is larger than Kestrin reads");
    }
}

// The Unix file type the archive records for an entry, or 0 when it records none.
unsigned zip_file_type(zip_t* z, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(z, index, 0, &opsys, &attributes) != 0 || opsys != ZIP_OPSYS_UNIX)
        return 0;
    // The upper 16 bits hold the Unix mode, where add_tree puts it; the mask keeps the type and
    // drops the permissions.
    return (attributes >> 16) & S_IFMT;
}

// Refuses an archive holding something the listing lacks or a different kind of entry. The reverse
// case, a listed file or link that the archive lacks, is caught in extract.
base::Result<void> check_archive_entries(zip_t* z, const BundleManifest& m) {
    // The keys are views into the paths of `m`, which outlives the map.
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
        // With the root removed, "bin/" becomes "bin", the form the listing uses. A name outside
        // Contents leaves `rel` empty and is refused below.
        std::string_view rel = name.starts_with(root) ? name.substr(root.size()) : std::string_view();
        if (folder && !rel.empty())
            rel.remove_suffix(1);
        // These five names are expected but not listed, because list_folder skips the signature's
        // folder and starts below Contents.
        if (name == bundle_root() || name == root || name == contents_root() + "Signature/" ||
            rel == MANIFEST_NAME || rel == SIGNATURE_NAME)
            continue;
        auto it = rel.empty() ? listed.end() : listed.find(rel);
        if (it == listed.end())
            return refused("the update's archive holds " + printable(name) +
                           ", which its signature doesn't list");
        unsigned type = zip_file_type(z, static_cast<zip_uint64_t>(i));
        unsigned expected = it->second->type == Entry::Type::Dir       ? S_IFDIR
                            : it->second->type == Entry::Type::Symlink ? S_IFLNK
                                                                       : S_IFREG;
        if (type == S_IFCHR || type == S_IFBLK || type == S_IFIFO || type == S_IFSOCK)
            return refused("the update's archive holds " + printable(rel) + " as a special file");
        // Type 0 means that no Unix type was recorded; then just the trailing slash is compared,
        // which tells folders from the rest. A recorded type has to match the listing exactly.
        if ((type && type != expected) || folder != (expected == S_IFDIR))
            return refused("the update's archive holds " + printable(rel) + " as another kind of entry");
    }
    return base::ok();
}

// The folder holding `path` inside Contents, opened one level at a time without following
// a link.
base::Result<base::Fd> open_parent(int contents, std::string_view path) {
    // A duplicate gives the caller a descriptor of its own to close while the root stays open for
    // the next entry. For a top-level path this duplicate is the answer.
    base::Fd dir(::dup(contents));
    if (!dir.valid())
        return base::Error::from_io_error(errno);
    // "bin/tools/x" opens "bin", then "tools" from there, and stops with "x" left over. O_NOFOLLOW
    // makes a link at either level an error instead of a way out.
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

// Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole path is returned.
std::string leaf(std::string_view path) { return std::string(path.substr(path.rfind('/') + 1)); }

base::Result<void> extract_file(zip_t* z, zip_int64_t index, int parent, const Entry& e) {
    auto name = leaf(e.path);
    // O_EXCL refuses a name that already exists, a link included. The file starts as 0600 and gets
    // its listed mode at the end.
    base::Fd out(::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid())
        return os_error("could not write the update's " + printable(e.path), errno);
    std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(z, static_cast<zip_uint64_t>(index), 0));
    if (!in)
        return zip_failure(z);
    transport::Sha256 sha;
    std::uint64_t total = 0;
    // One 64 KiB buffer per thread, kept between files so that it is not allocated anew for each
    // entry.
    static thread_local std::string buffer(1 << 16, '\0');
    while (true) {
        auto n = zip_fread(in.get(), buffer.data(), buffer.size());
        if (n < 0)
            return zip_file_failure(in.get());
        if (n == 0)
            break;
        total += static_cast<std::uint64_t>(n);
        // Tested before the write, so an entry that expands past its listed size puts no more than
        // that size on disk.
        if (total > e.size)
            return refused("the update's " + printable(e.path) + " is larger than its listed size");
        sha.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        TRY(kestrin_core::hub::file_io::write_all(
            out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(n))));
    }
    // A short file is caught by the total and an altered one by the hash. The bytes are already
    // written by now; the error makes stage remove the whole folder.
    if (total != e.size || sha.hex() != e.sha256)
        return refused("the update's " + printable(e.path) + " does not match its signature");
    // fchmod is not subject to the umask, unlike the mode given to openat, so the file ends with
    // exactly the signed bits.
    if (::fchmod(out.get(), e.mode) != 0)
        return base::Error::from_io_error(errno);
    return base::ok();
}

// Works through the listing in order, which parse has checked to put folders before their
// contents, so open_parent finds each parent already made. Folders come from the listing alone and
// need no entry in the archive.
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
                return os_error("could not write the update's " + printable(e.path), errno);
            continue;
        }
        // The raw flag matches names as stored bytes, the same view of them that
        // check_archive_entries compared.
        auto index = zip_name_locate(z, (prefix + e.path).c_str(), ZIP_FL_ENC_RAW);
        if (index < 0)
            return refused("the update's archive lacks " + printable(e.path));
        if (e.type == Entry::Type::File) {
            TRY(extract_file(z, index, parent.get(), e));
        } else {
            // The archive stores a link's target as its content. It has to equal the signed
            // target, the one parse checked for staying inside Contents.
            auto target = TRY(read_entry(z, index, 4096, e.path));
            if (target != e.target)
                return refused("the update's " + printable(e.path) + " does not match its signature");
            if (::symlinkat(target.c_str(), parent.get(), name.c_str()) != 0)
                return os_error("could not write the update's " + printable(e.path), errno);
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

// The listing as signed: its parsed entries, and its exact bytes with their signature, which
// the staged tree keeps as its own.
struct SignedListing {
    BundleManifest manifest;
    std::string bytes, signature;
};

// Reads the listing and its signature, and returns them just when a given key signed them, the
// identifier and version are the expected ones and the version is newer than `running`.
base::Result<SignedListing> read_signed_manifest(zip_t* z, std::string_view version, std::string_view running,
                                                 const std::vector<PublicKey>& trusted) {
    auto root = contents_root();
    auto manifest_index = zip_name_locate(z, (root + std::string(MANIFEST_NAME)).c_str(), ZIP_FL_ENC_RAW);
    auto signature_index = zip_name_locate(z, (root + std::string(SIGNATURE_NAME)).c_str(), ZIP_FL_ENC_RAW);
    auto not_ours = "the update's signature is not one of Kestrin's release keys";
    if (manifest_index < 0 || signature_index < 0)
        return with_context(not_ours, refused("the update has no signature"));
    auto bytes = TRY(read_entry(z, manifest_index, MAX_SIGNATURE_MANIFEST, "signed manifest"));
    auto signature = TRY(read_entry(z, signature_index, MAX_SIGNATURE, "signature"));
    // Comes before parsing, so the entries are built from bytes whose signature has verified.
    if (auto checked = check_signature(bytes, signature, trusted); !checked)
        return with_context(not_ours, checked.error());
    auto m = TRY(BundleManifest::parse(bytes));
    if (m.identifier != build::BUNDLE_IDENTIFIER)
        return refused("the update is not " + std::string(build::BUNDLE_IDENTIFIER));
    if (m.version != version)
        return refused("the update is not version " + printable(version));
    // A bundle without these swaps in fine and then never starts again.
    auto listed = [&](std::string_view path, bool executable) {
        // An executable needs the owner's execute bit: 0755 & 0100 is nonzero, while 0644 & 0100
        // is zero and counts as missing.
        return std::any_of(m.entries.begin(), m.entries.end(), [&](const Entry& e) {
            return e.path == path && e.type == Entry::Type::File && (!executable || (e.mode & 0100));
        });
    };
    if (!listed("Info.json", false))
        return refused("the update lacks Contents/Info.json");
    if (!listed("bin/kestrin-desktop", true))
        return refused("the update lacks an executable Contents/bin/kestrin-desktop");
    // The release manifest that offered it is not signed, so this is the check that holds.
    if (auto order = compare_versions(m.version, running); order < 0)
        return refused("the update would go back from " + printable(running) + " to " + printable(m.version));
    else if (order == 0)
        return refused("the update is " + printable(m.version) + ", no newer than the running " +
                       printable(running));
    // The bytes are handed on unchanged, because keep_listing must store what the signature
    // covers, not a rewritten copy.
    return SignedListing{std::move(m), std::move(bytes), std::move(signature)};
}

// The signed listing inside the staged tree, so that the tree, once swapped in, is an installed
// tree the next update finds and replaces in turn.
base::Result<void> keep_listing(const fs::path& contents, const SignedListing& listing) {
    // extract has not made this folder, since list_tree leaves it out of a listing. If a listing
    // did name it, mkdir would fail here and the staging with it.
    auto dir = contents / SIGNATURE_DIR;
    if (::mkdir(dir.c_str(), 0755) != 0)
        return os_error("could not write the update's signature", errno);
    // Both names already contain "Signature/", so they are joined to `contents` and need the
    // folder made above.
    for (auto [name, bytes] :
         {std::pair{MANIFEST_NAME, &listing.bytes}, std::pair{SIGNATURE_NAME, &listing.signature}}) {
        base::Fd out(
            ::open((contents / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!out.valid())
            return os_error("could not write the update's signature", errno);
        TRY(kestrin_core::hub::file_io::write_all(out.get(), *bytes));
    }
    return base::ok();
}

} // namespace

base::Result<StagedBundle> stage(const fs::path& archive, std::string_view version, const fs::path& bundle,
                                 const std::vector<PublicKey>& trusted, const StageLimits& limits,
                                 std::string_view running) {
    auto parent = bundle.parent_path();
    // A bare "Kestrin.app" has an empty parent and "/" is its own parent; neither offers a place
    // beside the bundle for the staging folder.
    if (parent.empty() || parent == bundle)
        return base::Error::invalid_params("Kestrin.app has no parent folder");

    // libzip reads every entry's record, with its name and extra fields, into memory when it
    // opens an archive, so a count or a central directory declared past what Kestrin unpacks is
    // refused before that, whatever else the archive holds.
    if (auto index = declared_index(archive);
        index &&
        (index->entries > limits.max_entries + ARCHIVE_OVERHEAD || index->bytes > limits.max_index_bytes))
        return refused("the update is larger than Kestrin unpacks");
    // ZIP_CHECKCONS asks libzip for stricter consistency checks on the archive and fails the open
    // when they do not pass.
    int zip_error = 0;
    std::unique_ptr<zip_t, ZipCloser> z(zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &zip_error));
    if (!z) {
        // A failed open leaves no archive to ask for its error, so the text is made from the code.
        // It is copied into a string before zip_error_fini releases it.
        zip_error_t e;
        zip_error_init_with_code(&e, zip_error);
        std::string text = zip_error_strerror(&e);
        zip_error_fini(&e);
        return base::Error::io("could not unpack the update (" + text + ")");
    }
    auto listing = TRY(read_signed_manifest(z.get(), version, running, trusted));
    auto& manifest = listing.manifest;
    std::uint64_t bytes = 0;
    bool too_large = false;
    for (const auto& e : manifest.entries) {
        // `bytes` stays at or below the limit, so the subtraction cannot wrap, as adding two huge
        // sizes could. With a limit of 100 and sizes 60 and 50, the second is compared with 40 and
        // refused.
        too_large |= e.size > limits.max_bytes - bytes;
        bytes += too_large ? 0 : e.size;
    }
    // The totals are the signed sizes, and extract_file holds each file to its own, so they bound
    // what reaches the disk. The entry count is tested again because declared_index may have found
    // no record.
    if (manifest.entries.size() > limits.max_entries || too_large ||
        static_cast<std::uint64_t>(zip_get_num_entries(z.get(), 0)) > limits.max_entries + ARCHIVE_OVERHEAD)
        return refused("the update is larger than Kestrin unpacks");
    TRY(check_archive_entries(z.get(), manifest));

    // A new private folder per staging, never one that an earlier staging (whose build a
    // quit-time install may still swap in) left.
    auto pattern = (parent / (std::string(STAGING_PREFIX) + std::string(version) + "-XXXXXX")).string();
    // mkdtemp replaces the six X characters in place and makes the folder for this user alone, so
    // afterwards `pattern` holds the real name.
    if (!::mkdtemp(pattern.data()))
        return os_error("could not make the staging folder", errno);
    fs::path folder = pattern;
    fs::path app = folder / (std::string(build::DISPLAY_NAME) + ".app");
    // A failing step returns from the lambda and not from stage, so one place below can remove the
    // folder.
    auto unpacked = [&]() -> base::Result<void> {
        if (::mkdir(app.c_str(), 0755) != 0 || ::mkdir((app / "Contents").c_str(), 0755) != 0)
            return os_error("could not make the staging folder", errno);
        TRY(extract(z.get(), manifest, app / "Contents"));
        // Follows extract, which sets modes on listed folders. Contents is not among them, so it
        // keeps the mode given above and can take the new folder.
        TRY(keep_listing(app / "Contents", listing));
        // Hashing is skipped because extract_file has just compared each file's hash while writing
        // it.
        return verify_tree(app / "Contents", manifest, Hashing::Skip);
    }();
    // Removal is best effort: its result is dropped so that the caller gets the error that stopped
    // the staging.
    if (!unpacked) {
        (void)force_remove(folder);
        return unpacked.error();
    }
    return StagedBundle{app, bundle, std::move(manifest)};
}

// Fills in the running program's own bundle, keys, version and default limits, and fails when
// running_bundle finds no installed tree, as in a build folder.
base::Result<StagedBundle> stage(const fs::path& archive, std::string_view version) {
    auto bundle = running_bundle();
    if (!bundle)
        return base::Error::invalid_params("Kestrin is not running from Kestrin.app");
    return stage(archive, version, *bundle, release_keys(), {}, build::VERSION);
}

} // namespace kestrin_desktop::updater::platform
