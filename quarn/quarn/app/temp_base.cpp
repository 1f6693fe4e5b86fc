/*
 * Finds or makes a folder that only the current user can enter, and creates new files in it under
 * names not yet taken. Each folder is opened first and then checked through its descriptor, so the
 * checks hold for the folder really opened even if the path is swapped meanwhile. `user_temp_base`
 * chooses the folder and `create_exclusive` checks it again before using it.
 */
#include "quarn/quarn/app/temp_base.hpp"

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn::app {

namespace {

base::Error refuse(const std::string& path, std::string_view why) {
    return base::Error::io("the temporary folder " + path + " " + std::string(why));
}

// Opens a folder without following a symlink and checks that it is ours.
base::Result<base::Fd> open_own_folder(const std::string& path) {
    base::Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        // An open refused for a symlink can report either code, so `lstat` tells the cases apart.
        // It only picks the wording, as the open has already failed.
        if (errno == ELOOP || errno == ENOTDIR) {
            struct stat st {};
            if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
                return refuse(path, "is a symlink");
            return refuse(path, "isn't a folder");
        }
        return base::Error::from_io_error(errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return base::Error::from_io_error(errno);
    if (!S_ISDIR(st.st_mode))
        return refuse(path, "isn't a folder");
    if (st.st_uid != ::geteuid())
        return refuse(path, "belongs to another user");
    return fd;
}

} // namespace

base::Result<std::string> private_folder(const std::string& path) {
    // EEXIST says only that something has the name, perhaps a file or a link; `open_own_folder`
    // decides whether it will do.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return base::Error::from_io_error(errno);
    base::Fd fd = TRY(open_own_folder(path));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return base::Error::from_io_error(errno);
    // 077 covers the group and other bits: 0755 & 077 is 055, so the folder is set to 0700.
    if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0)
        return base::Error::from_io_error(errno);
    return path;
}

base::Result<std::string> user_temp_base() {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/') {
        // A runtime folder that fails a check is no error and isn't changed; the search goes on to
        // the temporary directory.
        if (auto fd = open_own_folder(xdg)) {
            struct stat st {};
            if (::fstat(fd->get(), &st) == 0 && (st.st_mode & 077) == 0)
                return std::string(xdg);
        }
    }
    std::error_code ec;
    auto tmp = std::filesystem::temp_directory_path(ec);
    if (ec)
        tmp = "/tmp";
    return private_folder((tmp / ("quarn-" + std::to_string(::geteuid()))).string());
}

base::Result<ExclusiveFile> create_exclusive(const std::string& folder, std::string_view name,
                                             Numbering numbering) {
    // A slash would lead out of the folder, and a NUL would cut the name short at `c_str()`.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return base::Error::invalid_params("not a file name: " + std::string(name));
    base::Fd dir = TRY(open_own_folder(folder));
    // "notes.txt" → "notes (2).txt"; a leading dot is part of the stem.
    auto dot = name.rfind('.');
    if (dot == 0 || dot == std::string_view::npos)
        dot = name.size();
    std::string_view stem = name.substr(0, dot), ext = name.substr(dot);
    // The plain name is tried at 1, so the first number to appear is 2. Only EEXIST moves on;
    // another failure would repeat for every candidate.
    for (int n = 1; n <= 10000; ++n) {
        const std::string count =
            numbering == Numbering::Spaced ? " " + std::to_string(n) : " (" + std::to_string(n) + ")";
        std::string candidate = n == 1 ? std::string(name) : std::string(stem) + count + std::string(ext);
        // With O_CREAT, O_EXCL makes the test and the creation one step, so two callers can't get
        // the same file. It fails for a symlink too, even one whose target is missing.
        int fd = ::openat(dir.get(), candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600);
        if (fd >= 0)
            return ExclusiveFile{base::Fd(fd), folder + "/" + candidate};
        if (errno != EEXIST)
            return base::Error::from_io_error(errno);
    }
    return base::Error::io("no free name for " + std::string(name) + " in " + folder);
}

} // namespace quarn::app
