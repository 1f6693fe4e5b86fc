/*
 * Words the message for a repeated sibling key, picks new names for the later duplicates and
 * prints the warnings. Keys and paths go through the quoting functions before they reach a
 * message, so one warning stays on one line.
 */
#include "quarn/quarn/key_diagnostics/notes.hpp"

#include <iostream>
#include <unordered_set>

#include "quarn/quarn/key_diagnostics/quote.hpp"

namespace quarn::key_diagnostics {

namespace {

constexpr std::string_view UNKNOWN_LOCATION = "unknown (build with debug assertions for source locations)";

} // namespace

std::string duplicate_message(std::string_view key, std::string_view path) {
    std::string m = "duplicate sibling key ";
    m += quoted(key);
    m += " under ";
    m += quoted(path);
    m += ": first at ";
    m += UNKNOWN_LOCATION;
    m += ", again at ";
    m += UNKNOWN_LOCATION;
    m += "; give siblings unique keys";
    return m;
}

// For "a", "a", "a#dup1" the second entry becomes "a#dup2", because every original key is in the
// set before any renaming starts, including those further on.
std::vector<Renamed> dedup_keys(std::vector<std::string>& keys) {
    std::vector<Renamed> renamed;
    std::unordered_set<std::string> all(keys.begin(), keys.end());
    std::unordered_set<std::string> seen;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (seen.insert(keys[i]).second)
            continue;
        std::string fresh;
        for (std::size_t n = 1;; ++n) {
            fresh = keys[i] + "#dup" + std::to_string(n);
            if (!all.contains(fresh))
                break;
        }
        // Without this a third "a" would be given the same new name as the second.
        all.insert(fresh);
        seen.insert(fresh);
        renamed.push_back({i, std::move(keys[i])});
        keys[i] = std::move(fresh);
    }
    return renamed;
}

void warn_once(const std::vector<Note>& notes, std::ostream& err) {
    // Lives as long as the thread: a key is reported at most once per thread.
    thread_local std::unordered_set<std::string> warned;
    for (const Note& note : notes) {
        if (!warned.insert(note.key).second)
            continue;
        err << "quarn: " << note.message << "; the later one is renamed " << escaped(note.key) << "#dupN\n";
    }
}

void warn_once(const std::vector<Note>& notes) { warn_once(notes, std::cerr); }

} // namespace quarn::key_diagnostics
