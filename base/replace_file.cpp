/*
 * Builds the new content under a temporary name in the target's folder, then renames it over the
 * target. replace_file drives the steps: write_temporary creates, fills and closes the file
 * through write_all, rename publishes it, and sync_folder follows for full durability. Failures
 * travel up as errno values.
 */
#include "base/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "base/fd.hpp"

namespace base {

namespace {

// Shared by the process's threads, so two of them replacing the same file draw different numbers;
// the pid in the name separates processes.
std::atomic<std::uint64_t> counter{0};

// Writes the temporary file whole and closes it; 0 or errno.
int write_temporary(const std::filesystem::path& temp, std::string_view text, const ReplaceOptions& options) {
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.mode));
    if (!fd.valid())
        return errno;
    // open applies the umask, so 0666 under umask 022 gives 0644; fchmod ignores it, and runs
    // before any text is in the file.
    if (options.exact && ::fchmod(fd.get(), options.mode) != 0)
        return errno;
    if (int err = write_all(fd.get(), text))
        return err;
    if (options.durability != Durability::None && ::fdatasync(fd.get()) != 0)
        return errno;
    // A failed close can be the report of a failed write (NFS, quotas).
    if (::close(fd.release()) != 0)
        return errno;
    return 0;
}

} // namespace

int write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // A write that takes 3 of 10 bytes leaves 7 for the next pass.
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

int sync_folder(const std::filesystem::path& dir) {
    Fd folder(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid() || ::fsync(folder.get()) != 0)
        return errno;
    return 0;
}

int replace_file(const std::filesystem::path& path, std::string_view text, const ReplaceOptions& options) {
    // Only the last component changes, because rename cannot cross file systems: "d/a.txt" with
    // pid 12 and counter 0 gives "d/.a.txt.12.0.tmp".
    auto temp = path;
    temp.replace_filename("." + path.filename().string() + "." + std::to_string(::getpid()) + "." +
                          std::to_string(counter.fetch_add(1)) + ".tmp");
    int err = write_temporary(temp, text, options);
    if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return err;
    }
    // The rename survives a power cut only once the folder is flushed.
    if (options.durability == Durability::Full)
        return sync_folder(path.parent_path());
    return 0;
}

} // namespace base
