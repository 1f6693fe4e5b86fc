#include "core/home.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/base.hpp"
#include "core/seed.hpp"

namespace fs = std::filesystem;

namespace kestrin_core {
namespace {

std::optional<std::string> env_var(const char* name) {
    const char* v = std::getenv(name);
    if (!v)
        return std::nullopt;
    return std::string(v);
}

bool set_and_not_empty(const std::optional<std::string>& v) { return v && !v->empty(); }

void report(const fs::path& path, const std::string& problem) {
    std::fprintf(stderr, "kestrin: temp library %s: %s\n", path.c_str(), problem.c_str());
}

// Whether a core answers on the socket; a running core owns the folder it serves from.
bool core_answers(const fs::path& socket_path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string& s = socket_path.native();
    if (s.size() >= sizeof(addr.sun_path))
        return false;
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return false;
    return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
}

// Removes everything inside the open folder `dir`. Entries are opened relative to their
// folder and never through a symbolic link, so nothing outside the folder is touched even
// if its contents change meanwhile. Failures are skipped: what stays is merely left over.
void remove_contents(int dir) {
    int listing_fd = ::dup(dir);
    if (listing_fd < 0)
        return;
    DIR* listing = ::fdopendir(listing_fd);
    if (!listing) {
        ::close(listing_fd);
        return;
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(listing)) {
        std::string_view name = e->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(listing);
    for (const auto& name : names) {
        if (::unlinkat(dir, name.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM))
            continue;
        Fd sub(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub.get() < 0)
            continue;
        remove_contents(sub.get());
        ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
    }
}

// Opens the temporary home as an empty private folder of this user's, creating it if needed.
Result<Fd> open_private_folder(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return Error::from_io_error(errno);
    // O_NOFOLLOW refuses a symbolic link planted at the path; checking the opened folder
    // itself, not the name, leaves no gap between the check and the use.
    Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        int err = errno;
        if (err == ELOOP)
            return Error::io("it is a symbolic link");
        if (err == ENOTDIR)
            return Error::io("it isn't a folder");
        return Error::from_io_error(err);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return Error::from_io_error(errno);
    if (st.st_uid != ::getuid())
        return Error::io("it belongs to another user");
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0)
        return Error::from_io_error(errno);
    return fd;
}

} // namespace

Result<void> make_home(const fs::path& home) {
    fs::path path = home.has_filename() ? home : home.parent_path(); // "a/b/" names "a/b"
    if (path.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (ec)
            return Error::from_io_error(ec.value());
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return Error::from_io_error(errno);
    return {};
}

HomeEnv HomeEnv::current() {
    return HomeEnv{
        .kestrin_home = env_var("KESTRIN_HOME"),
        .temp_db = env_var("KESTRIN_TEMP_DB"),
        .home = env_var("HOME"),
        .xdg_data_home = env_var("XDG_DATA_HOME"),
        .tmpdir = env_var("TMPDIR"),
        .uid = unsigned(::getuid()),
    };
}

HomeChoice choose_home(const HomeEnv& env) {
    if (set_and_not_empty(env.kestrin_home))
        return {fs::path(*env.kestrin_home), false};
    if (set_and_not_empty(env.temp_db)) {
        // One folder per user: a shared fixed name in the temporary folder could be taken
        // over by anyone on the machine.
        fs::path tmp = set_and_not_empty(env.tmpdir) ? fs::path(*env.tmpdir) : fs::path("/tmp");
        return {tmp / ("kestrin-temp-dev-" + std::to_string(env.uid)), true};
    }
    fs::path data = set_and_not_empty(env.xdg_data_home)
                        ? fs::path(*env.xdg_data_home)
                        : fs::path(env.home.value_or(".")) / ".local" / "share";
    return {data / "Kestrin Dev", false};
}

void prepare_temp_home(const fs::path& path, const TempHomeFill& fill) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        // Never probe or wipe what is not ours: the socket test would talk to a stranger's core.
        if (S_ISLNK(st.st_mode))
            return report(path, "it is a symbolic link");
        if (!S_ISDIR(st.st_mode))
            return report(path, "it isn't a folder");
        if (st.st_uid != ::getuid())
            return report(path, "it belongs to another user");
        if (core_answers(path / "core.sock"))
            return;
    }
    auto folder = open_private_folder(path);
    if (!folder)
        return report(path, folder.error().message);
    remove_contents(folder->get());
    if (!fill)
        return;
    if (auto filled = fill(path); !filled)
        return report(path, filled.error().message);
    std::fprintf(stderr, "kestrin: temp library at %s\n", path.c_str());
}

fs::path default_home() {
    HomeChoice choice = choose_home(HomeEnv::current());
    if (!choice.temporary)
        return choice.path;
    // The first caller decides the path and prepares it; concurrent callers wait for it.
    static std::once_flag once;
    static fs::path temp_home;
    std::call_once(once, [&] {
        temp_home = choice.path;
        prepare_temp_home(temp_home, seed::sample_library);
    });
    return temp_home;
}

} // namespace kestrin_core
