#pragma once
// The one error record of the core: a stable snake_case code programs branch on,
// and a sentence for people.

#include <cstring>
#include <string>
#include <string_view>

#include "base/os_error.hpp"

namespace base {

struct Error {
    std::string code;
    std::string message;

    Error(std::string_view code_, std::string_view message_) : code(code_), message(message_) {}

    static Error new_with(std::string_view code, std::string message) {
        Error e(code, {});
        e.message = std::move(message);
        return e;
    }
    static Error not_found(std::string_view kind, std::string_view id) {
        return new_with("not_found", std::string(kind) + " " + std::string(id) + " not found");
    }
    static Error invalid_params(std::string message) {
        return new_with("invalid_params", std::move(message));
    }
    static Error internal(std::string_view message) { return Error("internal", message); }
    static Error internal_owned(std::string message) { return new_with("internal", std::move(message)); }
    // An operating-system failure passed upward; `err` is an errno value.
    static Error from_io_error(int err) { return new_with("io", os_error_text(err)); }
    static Error io(std::string message) { return new_with("io", std::move(message)); }
    static Error from_storage_error(std::string message) { return new_with("storage", std::move(message)); }
    static Error from_json_error(std::string message) {
        return new_with("invalid_params", std::move(message));
    }

    bool operator==(const Error&) const = default;
};

} // namespace base
