#pragma once
// Asking the system to open a link, and the ways a link fails. (The opener is a stand-in
// until the platform layer comes; the error kinds and their messages are fixed.)

#include <cstdint>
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

// Hands a checked link to the system. The stand-in has no system to ask.
inline OpenUrlError open_unavailable() {
    return {OpenUrlError::Kind::OpenFailed, "no opener on this platform yet"};
}

} // namespace quarn::open_url
