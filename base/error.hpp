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
    internal,
    invalid_params,
    not_found,
    conflict,
    io,
    storage,
    bad_request,
    bad_response,
    unknown_method,
    unauthorized,
    unsupported,
    too_large,
    busy,
    timeout,
    network,
    core_unavailable,
    already_running,
    no_app,
    wrong_store,
    not_signed_in,
    bad_ticket,
    bad_key,
    ticket_used,
    ticket_expired,
    host_failed,
    web_failed,
    no_gpu,
    no_session,
    second_loop,
    // A code another program sent that this one doesn't know: its text is kept and passed on.
    unknown,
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
        if (e.code == Code::unknown)
            e.unknown_text = std::string(code);
        return e;
    }
    static Error not_found(std::string_view kind, std::string_view id) {
        return new_with(Code::not_found, std::string(kind) + " " + std::string(id) + " not found");
    }
    static Error invalid_params(std::string message) {
        return new_with(Code::invalid_params, std::move(message));
    }
    static Error internal(std::string_view message) { return Error(Code::internal, message); }
    static Error internal_owned(std::string message) { return new_with(Code::internal, std::move(message)); }
    // An operating-system failure passed upward; `err` is an errno value.
    static Error from_io_error(int err) { return new_with(Code::io, os_error_text(err)); }
    static Error io(std::string message) { return new_with(Code::io, std::move(message)); }
    static Error from_storage_error(std::string message) {
        return new_with(Code::storage, std::move(message));
    }
    static Error from_json_error(std::string message) {
        return new_with(Code::invalid_params, std::move(message));
    }

    // The code's text as it travels.
    std::string_view wire_code() const {
        return code == Code::unknown ? std::string_view(unknown_text) : code_text(code);
    }

    bool operator==(const Error&) const = default;
};

} // namespace base
