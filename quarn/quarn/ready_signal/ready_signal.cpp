/*
 * Announces that the program is up by writing a small JSON file named after the program and its
 * process id, and takes that file away again at the end. ready gathers the name, the process id
 * and the process's age, and write creates the folder and puts the file in place. The path kept in
 * `written` links ready to remove_ready_file, which may run more than once. Errors surface as
 * empty optionals and never stop the program.
 */
#include "quarn/quarn/ready_signal/ready_signal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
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

// Guards `attempted` and `written`, which ready and remove_ready_file share.
std::mutex lock;
bool attempted = false;
std::optional<std::filesystem::path> written;

std::string app_name() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? "quarn-app" : app_name_of(exe);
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
        // Text that is missing or unparsable, or an identifier that is absent, empty or not a
        // string, falls through to the executable's file name.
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
    // Separators are replaced so the name stays a single path component inside the folder: "a/b"
    // with process id 7 becomes "a_b.7".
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
        // A part that already exists is fine, as with the leading "/" of an absolute path.
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
            return std::nullopt;
    }
    // mkdir reports EEXIST for a plain file too, so the last part still has to be checked.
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
    // The exchange comes first so that the attempt is used up even when no folder is named; a
    // later call does nothing even if the variable has been set since.
    if (std::exchange(attempted, true) || !dir || !*dir)
        return;
    // An age that can't be determined is written as 0 and doesn't hold back the file.
    written = write(dir, app_name(), static_cast<std::uint64_t>(::getpid()),
                    process_uptime().value_or(std::chrono::milliseconds(0)).count());
    // Registered only once a file exists, and at most once, since `attempted` lets a single call
    // get this far.
    if (written)
        std::atexit(remove_at_exit);
    base::timeline::mark("ready");
}

void remove_ready_file() {
    // Waiting could hang an exit that begins while the lock is held, because its holder may never
    // get to release it.
    std::unique_lock hold(lock, std::try_to_lock);
    if (!hold.owns_lock())
        return;
    // Emptying `written` makes a second call harmless, such as the one at exit after an earlier
    // removal.
    if (auto path = std::exchange(written, std::nullopt))
        ::unlink(path->c_str());
}

std::optional<std::chrono::milliseconds> uptime_from_stat(std::string_view stat, long ticks_per_second,
                                                          std::chrono::milliseconds boot_now) {
    // The command name in parentheses may hold spaces and parentheses: fields count from the
    // last closing one.
    const auto close = stat.rfind(')');
    if (close == std::string_view::npos || ticks_per_second <= 0)
        return std::nullopt;
    // The text after the parenthesis begins with field 3, which is why the count starts there.
    std::istringstream fields{std::string(stat.substr(close + 1))};
    std::string field;
    for (int n = 3; n <= 22 && fields >> field; ++n) {
        if (n < 22)
            continue;
        std::uint64_t ticks = 0;
        const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), ticks);
        if (error != std::errc{} || end != field.data() + field.size())
            return std::nullopt;
        // Whole seconds and the remainder are converted apart, so the tick count is never
        // multiplied by 1000 as a whole, which could overflow. At 100 ticks per second, 12345
        // ticks give 123 * 1000 + 45 * 1000 / 100 = 123450 ms.
        const std::uint64_t started = ticks / static_cast<std::uint64_t>(ticks_per_second) * 1000 +
                                      ticks % static_cast<std::uint64_t>(ticks_per_second) * 1000 /
                                          static_cast<std::uint64_t>(ticks_per_second);
        const auto at = static_cast<std::uint64_t>(boot_now.count());
        // The sign is tested first, because a negative clock value would have become a huge number
        // in `at`.
        if (boot_now.count() < 0 || started > at)
            return std::nullopt;
        return std::chrono::milliseconds(at - started);
    }
    // Reached when the text has fewer than 22 fields.
    return std::nullopt;
}

std::optional<std::chrono::milliseconds> process_uptime() {
    std::ifstream in("/proc/self/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    timespec now{};
    // The boot clock also counts time spent suspended, as the kernel's start field does, so the
    // two can be subtracted. If the stat file can't be read, its text is empty and
    // uptime_from_stat returns none.
    if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return std::nullopt;
    return uptime_from_stat(
        stat, ::sysconf(_SC_CLK_TCK),
        std::chrono::seconds(now.tv_sec) +
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(now.tv_nsec)));
}

} // namespace quarn::ready_signal
