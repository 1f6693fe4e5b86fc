/*
 * Lists the font files on the system, picks among them by name pattern, and parses CSS font-family
 * lists. The walk in system_font_files gives each file a simplified key; rank_matches tests
 * patterns against the keys and collect_ranked orders the hits. On the parsing side,
 * for_each_entry splits a list and parse_entry accepts or drops each entry, and the public list
 * functions differ in what they do with the accepted ones, above all with ui-monospace.
 */
#include "quarn/quarn/text/families.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <unordered_set>

#include "base/utf8.hpp"
#include "quarn/quarn/text/fc.hpp"

namespace quarn::text::families {

namespace {

constexpr std::size_t MAX_DIRECTORIES = 4096;

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool is_font_name(std::string_view lower) {
    return ends_with(lower, ".ttf") || ends_with(lower, ".otf") || ends_with(lower, ".ttc") ||
           ends_with(lower, ".otc");
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    // Changes ASCII letters alone, whatever the locale, so multi-byte UTF-8 sequences stay intact.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The order must match the Generic enum: parse_entry casts an index here to Generic, and
// generic_name indexes back with it.
constexpr std::array<std::string_view, 13> GENERICS = {
    "serif",         "sans-serif",   "monospace",  "cursive", "fantasy", "system-ui", "ui-serif",
    "ui-sans-serif", "ui-monospace", "ui-rounded", "emoji",   "math",    "fangsong",
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Bytes from 0x80 up count as letters, which lets non-ASCII names through. The parameter is
// unsigned because the cctype functions are undefined for negative values.
bool is_ident_start(unsigned char c) { return std::isalpha(c) || c == '_' || c == '-' || c >= 0x80; }
bool is_ident_char(unsigned char c) { return std::isalnum(c) || c == '_' || c == '-' || c >= 0x80; }

bool is_identifier(std::string_view w) {
    if (w.empty() || !is_ident_start(static_cast<unsigned char>(w[0])))
        return false;
    // A lone hyphen or a hyphen before a digit starts no CSS identifier: "-a" passes, "-5a" does
    // not.
    if (w[0] == '-' && (w.size() == 1 || std::isdigit(static_cast<unsigned char>(w[1]))))
        return false;
    return std::all_of(w.begin(), w.end(),
                       [](char c) { return is_ident_char(static_cast<unsigned char>(c)); });
}

// One comma-separated entry: a quoted string, or identifiers joined by single spaces.
bool parse_entry(std::string_view raw, FamilyEntry& out) {
    std::size_t b = 0, e = raw.size();
    while (b < e && is_space(raw[b]))
        ++b;
    while (e > b && is_space(raw[e - 1]))
        --e;
    std::string_view s = raw.substr(b, e - b);
    if (s.empty())
        return false;
    if (s[0] == '"' || s[0] == '\'') {
        if (s.size() < 2 || s.back() != s[0])
            return false;
        std::string_view inner = s.substr(1, s.size() - 2);
        // Catches two strings in one entry, such as "A" "B", which also begins and ends with a
        // quote.
        if (inner.find(s[0]) != std::string_view::npos)
            return false;
        // Quoted text is taken as it stands, so a quoted "serif" is a family of that name and not
        // the generic.
        out = FamilyEntry::named(std::string(inner));
        return true;
    }
    std::string name;
    std::size_t words = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t j = i;
        while (j < s.size() && !is_space(s[j]))
            ++j;
        std::string_view w = s.substr(i, j - i);
        // One bad word drops the whole entry, while the rest of the list is still parsed.
        if (!is_identifier(w))
            return false;
        if (!name.empty())
            name += ' ';
        name += w;
        ++words;
        while (j < s.size() && is_space(s[j]))
            ++j;
        i = j;
    }
    // Generics and reserved words count only when they stand alone, in either letter case; "serif"
    // with a second word is an ordinary family name.
    if (words == 1) {
        const std::string lower = ascii_lower(name);
        for (std::size_t g = 0; g < GENERICS.size(); ++g)
            if (lower == GENERICS[g]) {
                out = FamilyEntry::of(static_cast<Generic>(g));
                return true;
            }
        // CSS keeps these out of family names.
        if (lower == "inherit" || lower == "initial" || lower == "unset" || lower == "default")
            return false;
    }
    out = FamilyEntry::named(std::move(name));
    return true;
}

// Splits at commas outside quotes.
template <class F>
void for_each_entry(std::string_view list, F&& f) {
    std::size_t start = 0;
    char quote = 0;
    // Runs one step past the last character so the final entry is handed on without a closing
    // comma. An unclosed quote swallows the later commas, and parse_entry then refuses that entry.
    for (std::size_t i = 0; i <= list.size(); ++i) {
        if (i < list.size()) {
            const char c = list[i];
            if (quote) {
                if (c == quote)
                    quote = 0;
                continue;
            }
            if (c == '"' || c == '\'') {
                quote = c;
                continue;
            }
            if (c != ',')
                continue;
        }
        FamilyEntry entry;
        if (parse_entry(list.substr(start, i - start), entry))
            f(std::move(entry));
        start = i + 1;
    }
}

} // namespace

std::string file_key(std::string_view file_name) {
    std::string lower = ascii_lower(base::utf8::repaired(file_name));
    // "My Sans.ttf" becomes "mysansttf". Patterns searched for in keys must therefore be lower
    // case, without spaces or dots.
    std::erase_if(lower, [](char c) { return c == ' ' || c == '.'; });
    return lower;
}

std::vector<SystemFontFile> system_font_files(std::span<const std::string> roots) {
    std::vector<SystemFontFile> out;
    std::vector<std::string> stack(roots.begin(), roots.end());
    std::set<std::pair<dev_t, ino_t>> read_dirs;
    std::unordered_set<std::string> listed;
    std::size_t reads = 0;
    while (!stack.empty()) {
        const std::string dir = std::move(stack.back());
        stack.pop_back();
        // Past the limit the stack is drained unread, and the files found so far are still
        // returned.
        if (reads > MAX_DIRECTORIES)
            continue;
        struct stat st {};
        if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        // stat follows symbolic links, so a link can lead back to a parent; device and inode
        // identify a directory whatever its path, which ends such loops.
        if (!read_dirs.insert({st.st_dev, st.st_ino}).second)
            continue;
        ++reads;
        DIR* d = opendir(dir.c_str());
        if (!d)
            continue;
        // Names are gathered and the handle closed before going on, so the walk holds one
        // directory open at a time.
        std::vector<std::string> names;
        while (dirent* ent = readdir(d)) {
            std::string_view n = ent->d_name;
            if (n != "." && n != "..")
                names.emplace_back(n);
        }
        closedir(d);
        // readdir promises no order. Sorting makes the table repeatable, which matters because
        // equal ranks later keep table order.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            std::string path = dir;
            if (path.empty() || path.back() != '/')
                path += '/';
            path += name;
            struct stat es {};
            if (stat(path.c_str(), &es) != 0)
                continue;
            if (S_ISDIR(es.st_mode)) {
                stack.push_back(std::move(path));
                continue;
            }
            if (!is_font_name(ascii_lower(name)))
                continue;
            if (!listed.insert(path).second)
                continue;
            out.push_back({file_key(name), std::move(path)});
        }
    }
    return out;
}

const std::vector<SystemFontFile>& system_font_table() {
    // The disk is walked on the first call and the result kept for the life of the process, so
    // pointers into the table stay valid but fonts installed later do not appear.
    static const std::vector<SystemFontFile> table = [] {
        const std::vector<std::string> dirs = fc::font_dirs();
        return system_font_files(dirs);
    }();
    return table;
}

std::string_view generic_name(Generic g) { return GENERICS[static_cast<std::size_t>(g)]; }

std::vector<FamilyEntry> parse_css_families(std::string_view list) {
    std::vector<FamilyEntry> out;
    append_css_families(out, list);
    return out;
}

void append_css_families(std::vector<FamilyEntry>& out, std::string_view list) {
    for_each_entry(list, [&](FamilyEntry e) { out.push_back(std::move(e)); });
}

std::vector<FamilyEntry> family_list_entries(std::string_view list, std::span<const std::string> mono_names,
                                             bool& mono_requested) {
    std::vector<FamilyEntry> out;
    for_each_entry(list, [&](FamilyEntry e) {
        // The names take the place of ui-monospace: with M1 and M2, "Foo, ui-monospace, serif"
        // becomes Foo, M1, M2, serif. With no names the entry vanishes, and the flag alone records
        // the request. The flag is never cleared here, so the caller sets it to false first.
        if (e.is_generic && e.generic == Generic::UiMonospace) {
            mono_requested = true;
            for (const std::string& n : mono_names)
                out.push_back(FamilyEntry::named(n));
            return;
        }
        out.push_back(std::move(e));
    });
    return out;
}

std::vector<FamilyEntry> resolve_family_list(std::string_view list, std::span<const std::string> mono_names,
                                             std::string_view sans) {
    bool mono_requested = false;
    std::vector<FamilyEntry> out = family_list_entries(list, mono_names, mono_requested);
    // Falls back to `sans` when no named family is left, which includes an empty list.
    // "ui-monospace, monospace" without mono names leaves monospace, and the `sans` entries follow
    // it.
    if (mono_requested &&
        std::all_of(out.begin(), out.end(), [](const FamilyEntry& e) { return e.is_generic; }))
        append_css_families(out, sans);
    return out;
}

bool names_ui_monospace(std::string_view list) {
    bool found = false;
    for_each_entry(list, [&](const FamilyEntry& e) {
        found = found || (e.is_generic && e.generic == Generic::UiMonospace);
    });
    return found;
}

std::vector<std::pair<std::size_t, const SystemFontFile*>>
rank_matches(std::span<const SystemFontFile> table, std::span<const std::string_view> patterns) {
    std::vector<std::pair<std::size_t, const SystemFontFile*>> out;
    // A file is listed once, with the index of the first pattern it contains. The results point
    // into `table`, which must outlive them.
    for (const SystemFontFile& f : table)
        for (std::size_t i = 0; i < patterns.size(); ++i)
            if (f.key.find(patterns[i]) != std::string::npos) {
                out.emplace_back(i, &f);
                break;
            }
    return out;
}

std::vector<const SystemFontFile*>
collect_ranked(std::vector<std::pair<std::size_t, const SystemFontFile*>> ranked) {
    // Earlier patterns win, and the stable sort keeps table order within a pattern: ranks 1, 0, 1
    // for files a, b, c give b, a, c.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const SystemFontFile*> out;
    out.reserve(ranked.size());
    for (const auto& [pos, f] : ranked)
        out.push_back(f);
    return out;
}

std::vector<std::string> find_system_files(std::span<const SystemFontFile> table,
                                           std::span<const std::string_view> patterns) {
    std::vector<std::string> out;
    for (const SystemFontFile* f : collect_ranked(rank_matches(table, patterns)))
        out.push_back(f->path);
    return out;
}

} // namespace quarn::text::families
