#pragma once
// A file dialog as a handler asks for it, and the answer its handler gets back some frames
// later: the chosen paths, none when the user cancelled, or why the dialog could not be shown.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace quarn::file_dialog {

enum class Kind : std::uint8_t { Open = 0, Save = 1, Folder = 2 };

// An answer: what the user did (see `chosen`), or why no dialog could be shown.
enum class Outcome : std::uint8_t { Answered = 0, Failed = 1 };

std::ostream& operator<<(std::ostream& out, Kind kind);
std::ostream& operator<<(std::ostream& out, Outcome outcome);

struct Filter {
    std::string name;                    // "Mochi export"
    std::vector<std::string> extensions; // without the dot: "mochi"
    bool operator==(const Filter&) const = default;
};

struct Pending {
    Kind kind = Kind::Open;
    std::string title;
    std::vector<Filter> filters;
    std::optional<std::string> directory;
    std::optional<std::string> file_name;
    bool operator==(const Pending&) const = default;
};

struct Answer {
    Outcome outcome = Outcome::Answered;
    std::string error;
    std::vector<std::string> paths;
    bool chosen = false; // answered with a choice, even of nothing; false: cancelled

    bool failed() const { return outcome == Outcome::Failed; }
    bool cancelled() const { return outcome == Outcome::Answered && !chosen; }
};

} // namespace quarn::file_dialog
