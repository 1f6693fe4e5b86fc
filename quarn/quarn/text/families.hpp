#pragma once
// Font families as the text system names them: the table of font files found on the system,
// CSS font-family lists with their generic keywords, and the pattern search that turns file
// name patterns into paths.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn::text::families {

// One font file: its name lower-cased with spaces and dots removed, and its path.
struct SystemFontFile {
    std::string key;
    std::string path;
    bool operator==(const SystemFontFile&) const = default;
};

// Walks `roots` (the last one first) and their sub-directories, each directory once (known
// by device and inode, so links and loops cost nothing) and at most 4,097 of them; lists each
// font file (.ttf, .otf, .ttc, .otc) once. Entries of a directory are taken in name order so
// the table is the same on every run. Unreadable directories and entries are skipped.
std::vector<SystemFontFile> system_font_files(std::span<const std::string> roots);

// The table of the process's font directories, walked once on first use and then shared.
// On this platform the directories are the font configuration's.
const std::vector<SystemFontFile>& system_font_table();

// The key of a file name: lower-cased, spaces and dots removed (invalid UTF-8 repaired).
std::string file_key(std::string_view file_name);

enum class Generic : std::uint8_t {
    Serif = 0,
    SansSerif = 1,
    Monospace = 2,
    Cursive = 3,
    Fantasy = 4,
    SystemUi = 5,
    UiSerif = 6,
    UiSansSerif = 7,
    UiMonospace = 8,
    UiRounded = 9,
    Emoji = 10,
    Math = 11,
    Fangsong = 12,
};

std::string_view generic_name(Generic g);

// A named family or a generic keyword.
struct FamilyEntry {
    std::string name; // empty for a generic
    Generic generic = Generic::SansSerif;
    bool is_generic = false;

    static FamilyEntry named(std::string n) { return {std::move(n), Generic::SansSerif, false}; }
    static FamilyEntry of(Generic g) { return {{}, g, true}; }
    bool operator==(const FamilyEntry&) const = default;
};

// The entries of a CSS font-family list in order; quoted names stay names, a lone unquoted
// keyword is a generic, an entry that doesn't parse is skipped.
std::vector<FamilyEntry> parse_css_families(std::string_view list);

// `parse_css_families`, with a `ui-monospace` entry replaced by `mono_names`; sets
// `mono_requested` when one was met.
std::vector<FamilyEntry> family_list_entries(std::string_view list, std::span<const std::string> mono_names,
                                             bool& mono_requested);

// Appends the plainly parsed entries of `list` (no keyword expanded) to `out`.
void append_css_families(std::vector<FamilyEntry>& out, std::string_view list);

// The family list of a CSS list as the text system uses it: `ui-monospace` becomes the system
// mono names; when it occurred and only generics (or nothing) remain, the plainly parsed
// `sans` list follows.
std::vector<FamilyEntry> resolve_family_list(std::string_view list, std::span<const std::string> mono_names,
                                             std::string_view sans);

// Whether the list names the generic `ui-monospace`.
bool names_ui_monospace(std::string_view list);

// Each table entry with the position of the first pattern that occurs in its key; entries
// that match none are left out.
std::vector<std::pair<std::size_t, const SystemFontFile*>>
rank_matches(std::span<const SystemFontFile> table, std::span<const std::string_view> patterns);

// The entries of the ranked pairs, stably sorted by position.
std::vector<const SystemFontFile*>
collect_ranked(std::vector<std::pair<std::size_t, const SystemFontFile*>> ranked);

// The paths matching the patterns: the first pattern's first, table order within a pattern.
std::vector<std::string> find_system_files(std::span<const SystemFontFile> table,
                                           std::span<const std::string_view> patterns);

} // namespace quarn::text::families
