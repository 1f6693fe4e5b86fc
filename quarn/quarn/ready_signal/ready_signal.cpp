#include "quarn/quarn/ready_signal/ready_signal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <utility>

#include "base/json/read.hpp"
#include "base/json/write.hpp"
#include "base/replace_file.hpp"
#include "base/timeline.hpp"
#include "base/utf8.hpp"

namespace quarn::ready_signal {

namespace {

std::mutex lock;
bool attempted = false;
std::optional<std::filesystem::path> written;

std::string app_name() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? "quarn-app" : app_name_of(exe);
}

// The process's age from its start as the kernel keeps it (field 22 of /proc/self/stat, clock
// ticks since boot) to the boot clock now.
std::optional<std::uint64_t> age_ms() {
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold spaces: count fields after its closing one.
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int n = 3; n <= 22 && fields >> field; ++n) {
        if (n < 22)
            continue;
        const long hz = ::sysconf(_SC_CLK_TCK);
        timespec now{};
        if (hz <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0)
            return std::nullopt;
        const std::uint64_t ticks = std::strtoull(field.c_str(), nullptr, 10);
        const std::uint64_t started = ticks * 1000 / static_cast<std::uint64_t>(hz);
        const std::uint64_t at = std::uint64_t(now.tv_sec) * 1000 + std::uint64_t(now.tv_nsec) / 1'000'000;
        if (started > at)
            return std::nullopt;
        return at - started;
    }
    return std::nullopt;
}

void remove_at_exit() { remove_ready_file(); }

} // namespace

std::string app_name_of(const std::filesystem::path& exe) {
    const auto bin = exe.parent_path();
    const auto contents = bin.parent_path();
    if (bin.filename() == "bin" && contents.filename() == "Contents" &&
        contents.parent_path().extension() == ".app") {
        std::ifstream in(contents / "Info.json", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (auto info = base::json::parse(text); info.ok())
            if (const auto* id = info.value().find("identifier");
                id && id->as_string() && !id->as_string()->empty())
                return *id->as_string();
    }
    if (exe.filename().empty())
        return "quarn-app";
    return base::utf8::repaired(exe.filename().native());
}

std::string file_name(std::string_view app_name, std::uint64_t pid) {
    std::string out(app_name);
    for (char& c : out)
        if (c == '/' || c == '\\')
            c = '_';
    return out + "." + std::to_string(pid);
}

std::string content(std::string_view app_name, std::uint64_t pid, std::uint64_t ready_ms) {
    std::string out = "{\"pid\":";
    base::json::append_integer(out, pid);
    out += ",\"bundle_id\":";
    base::json::append_string(out, base::utf8::is_valid(app_name) ? app_name : "");
    out += ",\"ready_ms\":";
    base::json::append_integer(out, ready_ms);
    out += ",\"quarn\":";
    base::json::append_string(out, QUARN_VERSION);
    out += "}\n";
    return out;
}

std::optional<std::filesystem::path> write(const std::filesystem::path& dir, std::string_view app_name,
                                           std::uint64_t pid, std::uint64_t ready_ms) {
    // Each missing folder is made on its own so that every one gets mode 0700.
    std::filesystem::path made;
    for (const auto& part : dir) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
            return std::nullopt;
    }
    if (!std::filesystem::is_directory(dir))
        return std::nullopt;
    const std::string name = file_name(app_name, pid);
    const auto path = dir / name;
    if (base::replace_file(path, content(app_name, pid, ready_ms)) != 0)
        return std::nullopt;
    return path;
}

void ready() {
    const char* dir = std::getenv("QUARN_READY_DIR");
    std::lock_guard hold(lock);
    if (std::exchange(attempted, true) || !dir || !*dir)
        return;
    written = write(dir, app_name(), static_cast<std::uint64_t>(::getpid()), age_ms().value_or(0));
    if (written)
        std::atexit(remove_at_exit);
    base::timeline::mark("ready");
}

void remove_ready_file() {
    std::unique_lock hold(lock, std::try_to_lock);
    if (!hold.owns_lock())
        return;
    if (auto path = std::exchange(written, std::nullopt))
        ::unlink(path->c_str());
}

} // namespace quarn::ready_signal
