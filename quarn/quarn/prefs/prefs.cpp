/*
 * Loads, edits and saves a program's preferences as one JSON object. Opening picks a base folder
 * from the environment, turns the application id into a folder name and loads the file, giving an
 * empty store when there is nothing usable. Reads are answered from the values in memory; a typed
 * set checks its input, changes those values and then writes the whole object out. A failed write
 * therefore leaves memory ahead of the file until a later save succeeds.
 */
#include "quarn/quarn/prefs/prefs.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "base/json/read.hpp"
#include "base/json/write.hpp"
#include "base/replace_file.hpp"
#include "base/utf8.hpp"
#include "base/white_space.hpp"

namespace quarn::prefs {

namespace fs = std::filesystem;

std::string PrefsError::message() const {
    return (kind == Kind::Io ? "can't save preferences: " : "can't store the value: ") + detail;
}

namespace {

// `err` is an errno value, from creating the folders or from replacing the file.
PrefsError io_error(int err) { return {PrefsError::Kind::Io, std::strerror(err)}; }

// An empty variable counts as unset, so base_dir moves on to its next choice.
std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v)
        return std::nullopt;
    return std::string(v);
}

// Control characters (C0, DEL and C1) and the punctuation below. '/' is among them, so an id stays
// a single path component.
bool is_forbidden(char32_t c) {
    if (c <= 0x1f || (c >= 0x7f && c <= 0x9f))
        return true;
    return std::u32string_view(U"\"*/:<>?\\|").find(c) != std::u32string_view::npos;
}

// The whole file, or none when it can't be read (missing, a folder, no permission).
std::optional<std::string> read_whole(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string bytes;
    char chunk[8192];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // A folder opens for reading without error and fails here instead. What was read so far is
        // dropped, so a half-read file isn't taken for a damaged one.
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // An empty file gives an empty string, not none, so load treats it as damaged and not as
    // missing.
    return bytes;
}

} // namespace

std::optional<fs::path> base_dir() {
    if (auto dir = env("QUARN_PREFS_DIR"))
        return fs::path(*dir);
    // The XDG base directory rules ignore a relative XDG_CONFIG_HOME.
    if (auto dir = env("XDG_CONFIG_HOME"); dir && dir->front() == '/')
        return fs::path(*dir);
    if (auto home = env("HOME"))
        return fs::path(*home) / ".config";
    return std::nullopt;
}

// Works on whole code points: "  my:app.  " is trimmed to "my:app.", becomes "my_app." and ends as
// "my_app".
std::string app_dir_name(std::string_view app_id) {
    std::string id = base::utf8::repaired(app_id);
    std::u32string chars;
    for (std::size_t pos = 0; pos < id.size();)
        chars.push_back(base::utf8::next(id, pos));
    std::size_t begin = 0, end = chars.size();
    while (begin < end && base::is_white_space(chars[begin]))
        ++begin;
    while (end > begin && base::is_white_space(chars[end - 1]))
        --end;
    std::u32string kept;
    for (std::size_t i = begin; i < end; ++i)
        kept.push_back(is_forbidden(chars[i]) ? U'_' : chars[i]);
    // Dots and spaces are dropped in any mix, so "name. ." gives "name". An id of "." or ".." ends
    // up empty and becomes "app", and so can't name the base folder or its parent.
    while (!kept.empty() && (kept.back() == U'.' || base::is_white_space(kept.back())))
        kept.pop_back();
    if (kept.empty())
        return "app";
    std::string out;
    for (char32_t c : kept)
        base::utf8::append(out, c);
    return out;
}

// A file that can't be read is left where it is; only one that was read but holds no JSON object
// is set aside.
base::json::Object load(const fs::path& path) {
    auto read = read_whole(path);
    if (!read)
        return {};
    const std::string& bytes = *read;
    if (auto parsed = base::json::parse(bytes)) {
        if (auto* object = parsed->as_object())
            return std::move(*object);
    }
    // Set the damaged file aside so the user's settings can still be recovered by hand.
    fs::path bad = path;
    bad += ".bad";
    std::error_code ec;
    // The rename replaces a ".bad" file left from an earlier time, so only the latest damaged file
    // is kept.
    fs::rename(path, bad, ec);
    // The copy comes from the bytes already in memory; the original stays in place until a save
    // replaces it.
    if (ec) {
        std::ofstream out(bad, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    return {};
}

Prefs Prefs::at(std::optional<fs::path> path) {
    Prefs p;
    if (path)
        p.values = load(*path);
    p.path = std::move(path);
    return p;
}

Prefs Prefs::open(std::string_view app_id) {
    auto base = base_dir();
    if (!base)
        return at(std::nullopt);
    return at(*base / app_dir_name(app_id) / "prefs.json");
}

// A store without a path reports success, so callers needn't treat the memory-only case apart.
SaveResult Prefs::save() const {
    if (!path)
        return std::nullopt;
    std::string text;
    text.reserve(128);
    base::json::Writer writer(text, base::json::Layout::Pretty);
    writer.begin_object();
    for (const auto& member : values)
        writer.member(member.key, member.value);
    writer.end_object();
    // Text that is not UTF-8 would make a file no JSON reader takes, and the next start
    // would set every preference aside.
    if (!base::utf8::is_valid(text))
        return PrefsError{PrefsError::Kind::Value, "text that is not valid UTF-8"};

    // A bare file name has no parent, and there is no folder to create for it.
    if (path->has_parent_path()) {
        std::error_code ec;
        fs::create_directories(path->parent_path(), ec);
        if (ec)
            return io_error(ec.value());
    }
    if (int err = base::replace_file(*path, text, {.durability = base::Durability::Data}))
        return io_error(err);
    return std::nullopt;
}

// A value of another type reads as none, the same as a missing key, so callers can use one default
// for both.
template <class T>
std::optional<T> Prefs::get(std::string_view key) const {
    const base::json::Value* v = values.find(key);
    if (!v)
        return std::nullopt;
    if constexpr (std::is_same_v<T, bool>) {
        return v->as_bool();
    } else if constexpr (std::is_same_v<T, float>) {
        auto d = v->as_f64();
        return d ? std::optional<float>(static_cast<float>(*d)) : std::nullopt;
    } else {
        const std::string* s = v->as_string();
        return s ? std::optional<std::string>(*s) : std::nullopt;
    }
}

// The value and the key are both checked before the insert, so a refused call leaves the store as
// it was. A failed save comes after the insert and doesn't undo it.
template <class T>
SaveResult Prefs::set(std::string_view key, T value) {
    base::json::Value v;
    if constexpr (std::is_same_v<T, float>) {
        // JSON has no NaN or infinity; `v` stays null for them, and get<float> then gives none.
        if (std::isfinite(value))
            v = base::json::Value(static_cast<double>(value));
    } else if constexpr (std::is_same_v<T, std::string_view>) {
        if (!base::utf8::is_valid(value))
            return PrefsError{PrefsError::Kind::Value, "text that is not valid UTF-8"};
        v = base::json::Value(value);
    } else {
        v = base::json::Value(value);
    }
    if (!base::utf8::is_valid(key))
        return PrefsError{PrefsError::Kind::Value, "a key that is not valid UTF-8"};
    values.insert_or_assign(std::string(key), std::move(v));
    return save();
}

// The templates are defined in this source file, so other files can link only to the types listed
// here. Text is set as a string_view but read back as an owned string.
template std::optional<bool> Prefs::get<bool>(std::string_view) const;
template std::optional<float> Prefs::get<float>(std::string_view) const;
template std::optional<std::string> Prefs::get<std::string>(std::string_view) const;
template SaveResult Prefs::set<bool>(std::string_view, bool);
template SaveResult Prefs::set<float>(std::string_view, float);
template SaveResult Prefs::set<std::string_view>(std::string_view, std::string_view);

} // namespace quarn::prefs
