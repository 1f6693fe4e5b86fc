#pragma once
// Asking the system to open a link, and the ways a link fails. The opener is the desktop's
// `xdg-open`; the error kinds and their messages are fixed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quarn::open_url {

struct OpenUrlError {
    enum class Kind : std::uint8_t { Empty, Invalid, UnsupportedScheme, OpenFailed };
    Kind kind = Kind::Invalid;
    std::string detail; // the scheme, or the reason opening failed

    std::string message() const {
        switch (kind) {
        case Kind::Empty:
            return "empty link";
        case Kind::Invalid:
            return "not a valid link";
        case Kind::UnsupportedScheme:
            return "links with the " + detail + ": scheme can't be opened";
        case Kind::OpenFailed:
            return "couldn't open the link: " + detail;
        }
        return {};
    }
    bool operator==(const OpenUrlError&) const = default;
};

// Hands a checked link to the system: `xdg-open` with the link (bytes outside ASCII as
// upper-case %XX) as its one argument, no shell, in a session of its own. A link that is
// empty, or that doesn't begin with a letter (so no opener can take it for an option), is
// refused. Success means the opener started; its exit is awaited off the calling thread, and
// a failing one is told as "quarn: open_url(LINK): couldn't open the link: no app opened it"
// on standard error.
std::optional<OpenUrlError> open(std::string_view url);

// Waits until every opener started so far has ended (tests and tooling).
void wait_for_openers();

} // namespace quarn::open_url
