#include "cli/connect.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/base.hpp"
#include "core/home.hpp"

extern char** environ;

namespace kestrin {

using kestrin_core::Error;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view NO_APP_MESSAGE =
    "can't find the Kestrin app; put kestrin-desktop on PATH or set KESTRIN_APP";

bool regular_file(const fs::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

std::string exit_wording(int status) {
    if (WIFEXITED(status))
        return "exit status: " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal: " + std::to_string(WTERMSIG(status));
    return "status: " + std::to_string(status);
}

Result<pid_t> start_app(const fs::path& app, const fs::path& home, const fs::path& log_path) {
    kestrin_core::Fd log(::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (!log.valid())
        return Error::from_io_error(errno);

    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "KESTRIN_HOME=", 13) != 0)
            env_strings.emplace_back(*e);
    env_strings.push_back("KESTRIN_HOME=" + home.string());
    std::vector<char*> envp;
    for (auto& s : env_strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string arg0 = app.string(), arg1 = "--background";
    char* argv[] = {arg0.data(), arg1.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attr);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, log.get(), 2);
    // A group of its own: an interrupt typed at the tool's terminal does not reach the app.
    ::posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none;
    ::sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attr, &none);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, app.c_str(), &actions, &attr, argv, envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return Error::new_with(base::Code::CoreUnavailable,
                               "couldn't start " + app.string() + ": " + base::os_error_text(rc));
    return pid;
}

} // namespace

std::optional<std::string> last_word(const fs::path& log, std::uintmax_t from) {
    constexpr std::string_view prefix = "kestrin-desktop: ";
    constexpr std::uintmax_t most = 64 * 1024; // what one failed start writes, and then some
    kestrin_core::Fd fd(::open(log.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || static_cast<std::uintmax_t>(st.st_size) <= from)
        return std::nullopt;
    auto size = static_cast<std::uintmax_t>(st.st_size);
    from = std::max(from, size > most ? size - most : 0);
    std::string text(size - from, '\0');
    ssize_t n = ::pread(fd.get(), text.data(), text.size(), static_cast<off_t>(from));
    if (n <= 0)
        return std::nullopt;
    text.resize(static_cast<std::size_t>(n));
    std::optional<std::string> said;
    std::string_view rest = text;
    while (!rest.empty()) {
        auto eol = rest.find('\n');
        auto line = rest.substr(0, eol);
        rest.remove_prefix(eol == std::string_view::npos ? rest.size() : eol + 1);
        if (line.starts_with(prefix) && line.size() > prefix.size())
            said = kestrin_core::utf8::repaired(line.substr(prefix.size()));
    }
    return said;
}

AppSearch AppSearch::current() {
    AppSearch s;
    s.kestrin_app = env("KESTRIN_APP");
    s.path = env("PATH");
    std::error_code ec;
    fs::path exe = fs::canonical("/proc/self/exe", ec);
    if (!ec)
        s.exe = exe;
    return s;
}

Result<fs::path> find_app(const AppSearch& search) {
    if (search.kestrin_app && !search.kestrin_app->empty()) {
        if (regular_file(*search.kestrin_app))
            return fs::path(*search.kestrin_app);
        return Error::new_with(base::Code::NoApp,
                               "KESTRIN_APP is " + *search.kestrin_app + ", which isn't a file");
    }
    std::vector<fs::path> candidates;
    if (search.exe && search.exe->has_parent_path()) {
        fs::path dir = search.exe->parent_path();
        candidates.push_back(dir / APP_NAME);
        // In the build tree the desktop program is built in the tool's sibling folder.
        if (dir.has_parent_path())
            candidates.push_back(dir.parent_path() / "app" / APP_NAME);
    }
    if (search.path) {
        std::string_view rest = *search.path;
        while (true) {
            auto colon = rest.find(':');
            std::string_view dir = rest.substr(0, colon);
            candidates.push_back(fs::path(dir.empty() ? "." : std::string(dir)) / APP_NAME);
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const auto& c : candidates)
        if (regular_file(c))
            return c;
    return Error(base::Code::NoApp, NO_APP_MESSAGE);
}

Result<Client> connect_or_spawn(const fs::path& home, const AppSearch& search, const SpawnTiming& timing) {
    if (auto c = Client::connect(home))
        return std::move(*c);
    fs::path app = TRY(find_app(search));

    TRY(kestrin_core::make_home(home));
    fs::path log_path = home / "app.log";
    struct stat log_stat {};
    auto log_start =
        ::stat(log_path.c_str(), &log_stat) == 0 ? static_cast<std::uintmax_t>(log_stat.st_size) : 0;
    pid_t pid = TRY(start_app(app, home, log_path));

    auto started = std::chrono::steady_clock::now();
    auto timeout = [&](const std::string& reason) {
        return Error::new_with(base::Code::CoreUnavailable,
                               "started the Kestrin app but its core didn't answer (" + reason + "); see " +
                                   log_path.string());
    };
    for (;;) {
        auto attempt = Client::connect(home);
        if (attempt) {
            // Collect the app's exit status whenever it ends, so it never lingers as a zombie.
            std::thread([pid] {
                int status;
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
            }).detach();
            return std::move(*attempt);
        }
        if (std::chrono::steady_clock::now() - started > timing.give_up)
            return timeout(attempt.error().message);
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (auto last = Client::connect(home))
                return std::move(*last);
            // The app says why its core didn't start on its standard error, which is the log.
            if (auto said = last_word(log_path, log_start))
                return Error::new_with(base::Code::CoreUnavailable,
                                       *said + " (the Kestrin app stopped with " + exit_wording(status) +
                                           "; see " + log_path.string() + ")");
            return timeout(exit_wording(status) + "; " + attempt.error().message);
        }
        std::this_thread::sleep_for(timing.poll);
    }
}

Result<Session> Session::open(const fs::path& home, const AppSearch& search) {
    auto client = connect_or_spawn(home, search);
    if (client)
        return Session(std::move(*client), std::nullopt);
    if (client.error().code != base::Code::NoApp)
        return client.error();
    const Error no_app = client.error();

    auto server = kestrin_core::server::Server::bind(home);
    if (!server) {
        if (server.error().code == base::Code::AlreadyRunning)
            return Session(TRY(Client::connect(home)), std::nullopt);
        Error failed = server.error();
        failed.message += " (and " + no_app.message + ")";
        return failed;
    }
    auto hosted = std::move(*server).spawn([] {});
    // When connecting fails, the handle goes without a stop: the core ends with the process.
    auto connected = TRY(Client::connect(home));
    return Session(std::move(connected), std::move(hosted));
}

Result<void> Session::finish(Result<void> outcome) && {
    client_.reset();
    if (!hosted_)
        return outcome;
    auto stopped = std::move(*hosted_).stop();
    hosted_.reset();
    if (!outcome)
        return outcome;
    return stopped;
}

} // namespace kestrin
