#pragma once
// Repair notes for repeated sibling keys, the rename rule, and the once-per-thread warning.

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::key_diagnostics {

struct Note {
    std::string key;
    std::string message;
    friend bool operator==(const Note&, const Note&) = default;
};

// "duplicate sibling key "k" under "p": first at ..., again at ...; give siblings unique keys"
std::string duplicate_message(std::string_view key, std::string_view path);

struct Renamed {
    std::size_t position;
    std::string old_key;
    friend bool operator==(const Renamed&, const Renamed&) = default;
};

// Renames the second and later occurrences of each key in place to key#dup1, key#dup2 ...,
// skipping names some key of the list already has; returns what was renamed, in order.
std::vector<Renamed> dedup_keys(std::vector<std::string>& keys);

// Prints each note's warning to `err`, once per key per thread.
void warn_once(const std::vector<Note>& notes, std::ostream& err);
void warn_once(const std::vector<Note>& notes);

} // namespace quarn::key_diagnostics
