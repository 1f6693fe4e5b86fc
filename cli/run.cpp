/*
 * Takes one command line from arguments to exit status. Parsing either ends the program at once
 * with its own text and status, or yields a command that goes through a session to the core. The
 * session must then be finished with the command's outcome, and an error from anywhere in that
 * chain is reported in one place, at the end of main.
 */
#include "cli/run.hpp"

#include <cstdio>
#include <string>
#include <unistd.h>
#include <variant>
#include <vector>

#include "cli/args.hpp"
#include "cli/commands.hpp"
#include "cli/connect.hpp"
#include "cli/output.hpp"
#include "core/base.hpp"
#include "core/home.hpp"

namespace kestrin {

using kestrin_core::Error;

namespace {

void print_line(std::FILE* f, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fputc('\n', f);
}

Result<void> run(const Cli& cli, const std::filesystem::path& home) {
    if (std::holds_alternative<cmd::Shutdown>(cli.command)) {
        // Stopping never starts a core just to stop it.
        if (!Client::connect(home)) {
            // Finding nothing to stop counts as success, so --json still prints an
            // acknowledgement.
            print_line(stdout, cli.json ? output::json(kestrin_core::protocol::Ack{}) : "No core is running");
            return {};
        }
    }
    auto session = TRY(Session::open(home, AppSearch::current()));
    DispatchEnv env;
    env.out = stdout;
    env.tty = Tty{STDIN_FILENO, stdout};
    env.in = STDIN_FILENO;
    env.out_is_terminal = ::isatty(STDOUT_FILENO);
    env.in_process = session.in_process();
    env.now = [] { return kestrin_core::now_ms(); };
    auto outcome = dispatch(session.client(), cli, env);
    // What finish returns, not the outcome of dispatch itself, decides the exit status.
    return std::move(session).finish(std::move(outcome));
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    auto parsed = parse_args(args, use_color(::isatty(STDERR_FILENO)));
    if (auto* exit = std::get_if<ParseExit>(&parsed)) {
        std::fputs(exit->out.c_str(), stdout);
        std::fputs(exit->err.c_str(), stderr);
        return exit->status;
    }
    const Cli& cli = std::get<Cli>(parsed);
    auto outcome = run(cli, kestrin_core::default_home());
    // Flushed first, so that buffered output comes before an error message on stderr.
    std::fflush(stdout);
    if (outcome)
        return 0;
    if (cli.json)
        print_line(stdout, json_error(outcome.error()));
    else
        std::fprintf(stderr, "kestrin: %s\n", outcome.error().message.c_str());
    return 1;
}

} // namespace kestrin
