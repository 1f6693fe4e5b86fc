// Opening the library file.

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "core/base.hpp"
#include "core/store/internal.hpp"

namespace kestrin_core::store {

namespace {

// Creates the folder and its missing ancestors, each private to the user; existing ones stay
// as they are.
Result<void> create_private_dirs(const std::filesystem::path& dir) {
    if (dir.empty())
        return {};
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return {};
        return Error::from_io_error(ENOTDIR);
    }
    if (dir.has_parent_path() && dir.parent_path() != dir)
        TRY(create_private_dirs(dir.parent_path()));
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return Error::from_io_error(errno);
    return {};
}

// SQLite creates a missing file world-readable; its -wal and -shm files copy the file's mode.
// Creating a missing file first with 0600 keeps the whole library private. An existing file is
// left as it is, and any other failure is left for SQLite to report when it opens the file.
void create_private_file(const std::filesystem::path& path) {
    Fd created(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
}

bool is_uri_or_memory(const std::string& name) { return name == ":memory:" || name.rfind("file:", 0) == 0; }

bool empty_file(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

} // namespace

Error unusable_library(const std::filesystem::path& file, std::string_view problem, std::string_view advice) {
    return Error::from_storage_error(file.string() + " " + std::string(problem) +
                                     ". Kestrin left it untouched: " + std::string(advice));
}

Result<SqliteConnection> open_connection(const std::filesystem::path& path) {
    std::string name = path.string();
    if (!is_uri_or_memory(name)) {
        // Every library has its first page from the moment it is made (journal_mode = WAL writes
        // it), so an empty file is one that lost its content.
        if (empty_file(path))
            return unusable_library(path, "is empty: it holds no library",
                                    "to start a new library there, remove it and open Kestrin again.");
        TRY(create_private_dirs(path.parent_path()));
        create_private_file(path);
    }
    sqlite3* raw = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
    SqliteConnection conn(raw, is_uri_or_memory(name) ? std::filesystem::path() : path);
    if (rc != SQLITE_OK)
        return storage_error(raw);
    return conn;
}

} // namespace kestrin_core::store
