/*
 * Turns a bundle folder into a signed zip archive in three calls that build on each other.
 * list_tree records the contents, write_signature stores that record and its signature inside the
 * same tree, and pack then zips the tree, signature included. The tree must not change after
 * list_tree, or the archive will no longer match its listing when it is unpacked.
 */
#include "app/updater/platform/pack.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "app/updater/build.hpp"
#include "app/updater/transport/sha256.hpp"

namespace kestrin_desktop::updater::platform {
namespace fs = std::filesystem;
namespace {

base::Result<std::string> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return base::Error::io("could not read " + p.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

base::Result<void> write_file(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        return base::Error::io("could not write " + p.string());
    return base::ok();
}

// Appends to `m` while walking depth first. Names are sorted because directory iteration has no
// fixed order, so the same tree gives the same listing.
base::Result<void> list_folder(const fs::path& dir, const std::string& prefix, BundleManifest& m) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        names.push_back(entry.path().filename().string());
    if (ec)
        return base::Error::io(ec.message());
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        auto rel = prefix + name;
        // The listing cannot hold its own hash, so its folder is left out. `rel` has no prefix at
        // the top level, so "bin/Signature" would still be listed.
        if (rel == SIGNATURE_DIR)
            continue;
        auto path = dir / name;
        struct stat st;
        // lstat describes a link itself, where stat would list the file it points to.
        if (::lstat(path.c_str(), &st) != 0)
            return base::Error::from_io_error(errno);
        Entry e;
        e.path = rel;
        // Keeps the permission bits alone, since BundleManifest::parse refuses a mode above 0777.
        e.mode = st.st_mode & 0777;
        if (S_ISDIR(st.st_mode)) {
            e.type = Entry::Type::Dir;
            // The folder goes in before its children, as in "bin" and then "bin/kestrin-desktop";
            // parse refuses a child whose folder it has not met yet.
            m.entries.push_back(e);
            TRY(list_folder(path, rel + "/", m));
        } else if (S_ISLNK(st.st_mode)) {
            e.type = Entry::Type::Symlink;
            // A fixed value, so the listing does not depend on what a file system reports for
            // links.
            e.mode = 0777;
            e.target = fs::read_symlink(path, ec).string();
            m.entries.push_back(e);
        } else if (S_ISREG(st.st_mode)) {
            auto bytes = TRY(read_file(path));
            transport::Sha256 sha;
            sha.update(bytes);
            e.size = bytes.size();
            e.sha256 = sha.hex();
            m.entries.push_back(e);
        } else {
            return base::Error::invalid_params(rel + " is not a file, folder or link");
        }
    }
    return base::ok();
}

base::Error write_failure(zip_t* z) {
    return base::Error::io(std::string("could not write the archive: ") + zip_strerror(z));
}

// Adds the children of `dir` under `prefix`, folders before their contents. File bytes stay in
// memory until zip_close in pack writes them out.
base::Result<void> add_tree(zip_t* z, const fs::path& dir, const std::string& prefix) {
    std::vector<fs::path> children;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        children.push_back(entry.path());
    std::sort(children.begin(), children.end());
    for (const auto& path : children) {
        auto name = prefix + path.filename().string();
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            return base::Error::from_io_error(errno);
        zip_int64_t index;
        if (S_ISDIR(st.st_mode)) {
            index = zip_dir_add(z, (name + "/").c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // A link is stored with its target text as its content; the type bits set below mark
            // it as a link.
            std::string bytes = S_ISLNK(st.st_mode) ? fs::read_symlink(path).string() : TRY(read_file(path));
            // The extra byte keeps the request above zero for an empty file. The final argument 1
            // below hands the buffer to libzip, so it is freed here just when no source was made.
            auto copy = static_cast<char*>(std::malloc(bytes.size() + 1));
            std::memcpy(copy, bytes.data(), bytes.size());
            zip_source_t* src = zip_source_buffer(z, copy, bytes.size(), 1);
            if (!src) {
                std::free(copy);
                return write_failure(z);
            }
            index = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
            // The archive owns the source once the add succeeds; after a failed add it still
            // belongs to this function.
            if (index < 0)
                zip_source_free(src);
        }
        if (index < 0)
            return write_failure(z);
        // Unix modes sit in the upper 16 bits: an executable file's 0100755 becomes 0x81ED0000.
        // zip_file_type in stage.cpp reads the type back from there.
        zip_uint32_t attributes = static_cast<zip_uint32_t>(st.st_mode & (S_IFMT | 07777)) << 16;
        if (zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             attributes) != 0)
            return write_failure(z);
        if (S_ISDIR(st.st_mode))
            TRY(add_tree(z, path, name + "/"));
    }
    return base::ok();
}

} // namespace

base::Result<BundleManifest> list_tree(const fs::path& contents, std::string_view identifier,
                                       std::string_view version) {
    BundleManifest m{std::string(identifier), std::string(version), {}};
    TRY(list_folder(contents, "", m));
    return m;
}

base::Result<void> write_signature(const fs::path& contents, const BundleManifest& manifest,
                                   std::string_view secret_hex) {
    // One string is both signed and written, because the signature covers exact bytes. Signing
    // comes first, so a malformed secret leaves nothing on disk.
    auto bytes = manifest.to_json();
    auto signature = TRY(sign(bytes, secret_hex));
    std::error_code ec;
    fs::create_directories(contents / SIGNATURE_DIR, ec);
    TRY(write_file(contents / MANIFEST_NAME, bytes));
    return write_file(contents / SIGNATURE_NAME, signature);
}

base::Result<void> pack(const fs::path& bundle, const fs::path& archive) {
    int error = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        return base::Error::io("could not write the archive " + archive.string());
    auto root = std::string(build::DISPLAY_NAME) + ".app/";
    // Gathers the steps that can fail, so that one place below discards the half-built archive.
    auto added = [&]() -> base::Result<void> {
        if (zip_dir_add(z, root.c_str(), ZIP_FL_ENC_UTF_8) < 0)
            return write_failure(z);
        return add_tree(z, bundle, root);
    }();
    if (!added) {
        zip_discard(z);
        return added.error();
    }
    // A failed zip_close leaves the archive open, so it still has to be discarded, after its error
    // text has been read.
    if (zip_close(z) != 0) {
        auto e = write_failure(z);
        zip_discard(z);
        return e;
    }
    return base::ok();
}

} // namespace kestrin_desktop::updater::platform
