/*
 * Compares a bundle on disk with its signed manifest, and separately deletes trees. verify_tree
 * indexes the manifest by path and starts a Walk, whose folder and entry methods call each other
 * down the tree; an unlisted or differing entry ends the walk with an error. Names are looked up
 * relative to already open folder descriptors without following links, so a folder swapped for a
 * link on the way is not entered. Entries the walk did not meet are found afterwards by comparing
 * counts.
 */
#include "app/updater/platform/tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>

#include "app/updater/error.hpp"
#include "app/updater/transport/sha256.hpp"
#include "base/fd.hpp"

namespace kestrin_desktop::updater::platform {
namespace fs = std::filesystem;
namespace {

base::Error changed(std::string_view path, std::string_view what) {
    return base::Error::invalid_params("the staged " + printable(path) + " " + std::string(what));
}

// Reads in 64 KiB pieces (1 << 16 bytes) to the end of the file, retrying a read interrupted by a
// signal, and returns the digest as hex, the form compared with Entry::sha256.
base::Result<std::string> hash_file(int fd) {
    transport::Sha256 sha;
    std::string buffer(1 << 16, '\0');
    while (true) {
        auto n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return base::Error::from_io_error(errno);
        if (n == 0)
            return sha.hex();
        sha.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
}

// listed and its keys refer to the caller's manifest, which must outlive the walk. seen counts the
// listed entries met on disk.
struct Walk {
    const std::map<std::string_view, const Entry*>& listed;
    Hashing hashing;
    std::size_t seen = 0;

    base::Result<void> entry(int dir, const std::string& path, const char* name) {
        struct stat st;
        if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return base::Error::from_io_error(errno);
        auto it = listed.find(path);
        if (it == listed.end())
            return changed(path, "is not in the update's signature");
        const Entry& e = *it->second;
        ++seen;
        if (st.st_uid != ::geteuid())
            return changed(path, "belongs to another user");
        // Linux reports 0777 for links whatever the manifest says, so their mode is not compared.
        if ((st.st_mode & 07777) != e.mode && !S_ISLNK(st.st_mode))
            return changed(path, "has another mode");
        switch (e.type) {
        case Entry::Type::Dir: {
            if (!S_ISDIR(st.st_mode))
                return changed(path, "is not a folder");
            base::Fd sub(::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub.valid())
                return base::Error::from_io_error(errno);
            return folder(std::move(sub), path + "/");
        }
        case Entry::Type::Symlink: {
            if (!S_ISLNK(st.st_mode))
                return changed(path, "is not a link");
            // readlinkat adds no terminator and returns the length, so the buffer is cut to that
            // before comparing.
            std::string target(4097, '\0');
            auto n = ::readlinkat(dir, name, target.data(), target.size());
            if (n < 0)
                return base::Error::from_io_error(errno);
            target.resize(static_cast<std::size_t>(n));
            if (target != e.target)
                return changed(path, "points elsewhere");
            return base::ok();
        }
        case Entry::Type::File:
            if (!S_ISREG(st.st_mode))
                return changed(path, "is not a plain file");
            // A second hard link would let the contents change through a name outside this tree.
            if (st.st_nlink != 1)
                return changed(path, "has other links");
            if (static_cast<std::uint64_t>(st.st_size) != e.size)
                return changed(path, "has another size");
            if (hashing == Hashing::Check) {
                base::Fd fd(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
                if (!fd.valid())
                    return base::Error::from_io_error(errno);
                if (TRY(hash_file(fd.get())) != e.sha256)
                    return changed(path, "does not match its signature");
            }
            return base::ok();
        }
        return base::ok();
    }

    base::Result<void> folder(base::Fd fd, const std::string& prefix) {
        DIR* d = ::fdopendir(fd.get());
        if (!d)
            return base::Error::from_io_error(errno);
        // After fdopendir succeeds the DIR owns the descriptor, so fd gives it up; otherwise both
        // would close it.
        int dir = fd.release();
        std::unique_ptr<DIR, int (*)(DIR*)> owner(d, ::closedir);
        while (auto ent = ::readdir(d)) {
            // The signature folder is skipped at the top only; the same name deeper down must be
            // listed.
            std::string_view name = ent->d_name;
            // The signed listing itself, beside what it lists, as release-tool leaves it.
            if (name == "." || name == ".." || (prefix.empty() && name == SIGNATURE_DIR))
                continue;
            TRY(entry(dir, prefix + ent->d_name, ent->d_name));
        }
        return base::ok();
    }
};

} // namespace

base::Result<void> verify_tree(const fs::path& contents, const BundleManifest& manifest, Hashing hashing) {
    std::map<std::string_view, const Entry*> listed;
    for (const auto& e : manifest.entries)
        listed.emplace(e.path, &e);
    base::Fd root(::open(contents.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!root.valid() || ::fstat(root.get(), &st) != 0)
        return base::Error::from_io_error(errno);
    // 022 is write permission for group and others: 0755 passes, 0775 does not.
    if (st.st_uid != ::geteuid() || (st.st_mode & 022))
        return changed("bundle", "is not this user's alone");
    Walk walk{listed, hashing};
    TRY(walk.folder(std::move(root), ""));
    // Each path met was listed, so a lower count, say 9 of 10, means an entry is absent; the
    // manifest is then searched for the first one.
    if (walk.seen != listed.size())
        for (const auto& e : manifest.entries)
            if (::faccessat(AT_FDCWD, (contents / e.path).c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0)
                return changed(e.path, "is missing");
    return base::ok();
}

base::Result<void> force_remove(const fs::path& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return base::Error::from_io_error(errno);
    if (S_ISDIR(st.st_mode)) {
        // Listing and emptying a folder need all of 0700: a 0555 folder gives 0500 here and is
        // changed first.
        if ((st.st_mode & 0700) != 0700 && ::chmod(path.c_str(), 0700) != 0)
            return base::Error::from_io_error(errno);
        std::error_code ec;
        for (const auto& child : fs::directory_iterator(path, ec))
            TRY(force_remove(child.path()));
        // If the folder could not be opened the iterator is already at its end, so the loop is
        // skipped and ec tells why.
        if (ec)
            return base::Error::io(ec.message());
        if (::rmdir(path.c_str()) != 0)
            return base::Error::from_io_error(errno);
        return base::ok();
    }
    if (::unlink(path.c_str()) != 0)
        return base::Error::from_io_error(errno);
    return base::ok();
}

} // namespace kestrin_desktop::updater::platform
