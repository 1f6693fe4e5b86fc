#pragma once
// Running a helper program (tailscale, hostname) for its standard output, with a time limit.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kestrin_core::server::web::child {

struct Output {
    enum class End { Exited, Killed } end = End::Exited;
    int status = -1;  // the exit status when it exited; -1 after a signal
    std::string text; // what it wrote on standard output, cut at a generous limit
};

// Runs `program` (looked up through PATH when it holds no "/") with `args`, its standard
// input and error the null device. Nothing when it can't start; End::killed when it was still
// running at `limit` and was killed. No shell is involved.
std::optional<Output> run(const std::string& program, const std::vector<std::string>& args,
                          std::chrono::milliseconds limit);

} // namespace kestrin_core::server::web::child
