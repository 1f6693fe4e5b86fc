#pragma once
// The dispatcher: one parsed command line turned into calls of the core and printed results.

#include <cstdint>
#include <cstdio>
#include <functional>

#include "cli/args.hpp"
#include "cli/terminal.hpp"
#include "core/client.hpp"

namespace kestrin {

struct DispatchEnv {
    std::FILE* out = stdout;
    Tty tty;
    int in = 0;                   // where "-" content is read from
    bool out_is_terminal = false; // draws the pairing QR code
    bool in_process = false;      // the core stops when this command ends
    std::function<std::int64_t()> now;
};

// Runs the command; prints results, never errors.
Result<void> dispatch(kestrin_core::client::Client& client, const Cli& cli, const DispatchEnv& env);

// The compact error object of `--json`, without its newline.
std::string json_error(const kestrin_core::Error& e);

} // namespace kestrin
