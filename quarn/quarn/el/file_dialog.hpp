#pragma once
// A file dialog as a handler asks for it, and the answer its handler gets back some frames
// later: the chosen paths, none when the user cancelled, or why the dialog could not be shown.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn::file_dialog {

enum Kind : std::uint8_t { OPEN = 0, SAVE = 1, FOLDER = 2 };

struct Filter {
    std::string name;                    // "Mochi export"
    std::vector<std::string> extensions; // without the dot: "mochi"
    bool operator==(const Filter&) const = default;
};

struct Pending {
    std::uint8_t kind = OPEN;
    std::string title;
    std::vector<Filter> filters;
    std::optional<std::string> directory;
    std::optional<std::string> file_name;
    bool operator==(const Pending&) const = default;
};

struct Answer {
    std::uint8_t tag = 0; // 0 answered, 1 failed
    std::string error;
    std::vector<std::string> paths;
    bool chosen = false; // answered with a choice, even of nothing; false: cancelled

    bool failed() const { return tag == 1; }
    bool cancelled() const { return tag == 0 && !chosen; }
};

} // namespace quarn::file_dialog
