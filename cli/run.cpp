#include "cli/run.hpp"

#include <cstdio>
#include <string>
#include <unistd.h>
#include <variant>
#include <vector>

#include "cli/args.hpp"

namespace kestrin {

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    auto parsed = parse_args(args, use_color(isatty(STDERR_FILENO)));
    if (auto* exit = std::get_if<ParseExit>(&parsed)) {
        std::fputs(exit->out.c_str(), stdout);
        std::fputs(exit->err.c_str(), stderr);
        return exit->status;
    }
    std::fputs("kestrin: the core can't be reached from this build yet\n", stderr);
    return 1;
}

} // namespace kestrin
