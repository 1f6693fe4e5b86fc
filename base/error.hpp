#pragma once
// The one error record: a code programs branch on, and a sentence for people. Codes are an
// enumeration; their snake_case text is what travels (replies on the socket and the web, the
// tool's --json) and is written and read only there, through wire_code() and from_wire().

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/os_error.hpp"

namespace base {

enum class Code : std::uint8_t {
    Internal,
    InvalidParams,
    NotFound,
    Conflict,
    Io,
    Storage,
    BadRequest,
    BadResponse,
    UnknownMethod,
    Unauthorized,
    Unsupported,
    TooLarge,
    Busy,
    Timeout,
    Network,
    CoreUnavailable,
    AlreadyRunning,
    NoApp,
    WrongStore,
    NotSignedIn,
    BadTicket,
    BadKey,
    TicketUsed,
    TicketExpired,
    HostFailed,
    WebFailed,
    NoGpu,
    NoSession,
    SecondLoop,
    // A code another program sent that this one doesn't know: its text is kept and passed on.
    Unknown,
};

// The text of a code as it travels: "not_found". Code::unknown has none of its own.
std::string_view code_text(Code code);
// The code a text names; Code::unknown for any other text.
Code code_of(std::string_view text);

struct Error {
    Code code;
    std::string message;
    // The text of an unknown code, as received.
    std::string unknown_text{};

    Error(Code code_, std::string_view message_) : code(code_), message(message_) {}

    static Error new_with(Code code, std::string message) {
        Error e(code, {});
        e.message = std::move(message);
        return e;
    }
    // An error as another program sent it: a code this one doesn't know keeps its text.
    static Error from_wire(std::string_view code, std::string message) {
        Error e = new_with(code_of(code), std::move(message));
        if (e.code == Code::Unknown)
            e.unknown_text = std::string(code);
        return e;
    }
    static Error not_found(std::string_view kind, std::string_view id) {
        return new_with(Code::NotFound, std::string(kind) + " " + std::string(id) + " not found");
    }
    static Error invalid_params(std::string message) {
        return new_with(Code::InvalidParams, std::move(message));
    }
    static Error internal(std::string_view message) { return Error(Code::Internal, message); }
    static Error internal_owned(std::string message) { return new_with(Code::Internal, std::move(message)); }
    // An operating-system failure passed upward; `err` is an errno value.
    static Error from_io_error(int err) { return new_with(Code::Io, os_error_text(err)); }
    static Error io(std::string message) { return new_with(Code::Io, std::move(message)); }
    static Error from_storage_error(std::string message) {
        return new_with(Code::Storage, std::move(message));
    }
    static Error from_json_error(std::string message) {
        return new_with(Code::InvalidParams, std::move(message));
    }

    // The code's text as it travels.
    std::string_view wire_code() const {
        return code == Code::Unknown ? std::string_view(unknown_text) : code_text(code);
    }

    bool operator==(const Error&) const = default;
};

} // namespace base
