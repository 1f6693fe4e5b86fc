// Whole-process time of the command-line tool against a running core: starting `kestrin`,
// connecting, one or two calls, printing, and exiting. The core runs in this process on a
// library of 500 cards; the tool is the one built beside this program.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/test_support/temp_dir.hpp"
#include "core/client.hpp"
#include "core/server/server.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace kestrin_core;

// Hosts the core on a temporary home, fills it through an ordinary client, then starts the tool
// against it as often as asked. `dir` must stay declared before `home` and `hosted`: `home` is
// initialised from it, and members are destroyed in reverse, so the directory outlives the core.
struct RunningCore {
    base::test_support::TempDir dir{"kestrin-bench-cli"};
    fs::path home = dir.path / "home";
    std::optional<server::Hosted> hosted;
    fs::path tool;

    RunningCore() {
        fs::create_directories(home);
        // Resolves the link to this program's own file and goes up two directories, so
        // build/bench/x leads to build/cli/kestrin. Nothing checks here that the tool exists; a
        // missing one ends in an abort when it is first run.
        tool = fs::canonical("/proc/self/exe").parent_path().parent_path() / "cli" / "kestrin";
        auto bound = server::Server::bind(home);
        if (!bound)
            std::abort();
        hosted = std::move(*bound).spawn([] {});
        auto client = client::Client::connect(home);
        if (!client)
            std::abort();
        auto deck = client->create_deck("Bench", std::nullopt);
        if (!deck)
            std::abort();
        for (int i = 0; i < 500; ++i) {
            // Any failed creation aborts, so the listing benchmarks can't run on a library smaller
            // than intended.
            protocol::NewCard card{deck->id, "Question " + std::to_string(i) + "\n---\nAnswer", {"bench"}};
            if (!client->create_card(card))
                std::abort();
        }
    }
    ~RunningCore() {
        if (hosted)
            (void)std::move(*hosted).stop();
    }

    // Runs the tool once; returns its own CPU time (user and system) in ms, which a busy
    // machine's scheduling does not inflate.
    double run(const std::vector<std::string>& args, const fs::path& program = {}) const {
        fs::path exe = program.empty() ? tool : program;
        std::vector<std::string> strings{exe.string()};
        strings.insert(strings.end(), args.begin(), args.end());
        // Pointers are taken only once `strings` is complete, because growing it could move the
        // strings and leave argv dangling. The same holds for `envp` below.
        std::vector<char*> argv;
        for (auto& s : strings)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_strings;
        // An inherited KESTRIN_HOME is left out before the temporary one is added, so the child
        // sees a single value. The prefix compared is 13 characters, including the equals sign.
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).substr(0, 13) != "KESTRIN_HOME=")
                env_strings.emplace_back(*e);
        env_strings.push_back("KESTRIN_HOME=" + home.string());
        std::vector<char*> envp;
        for (auto& s : env_strings)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // Only standard output is discarded; standard error is inherited, so what the tool reports
        // there stays visible.
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid;
        if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0)
            std::abort();
        posix_spawn_file_actions_destroy(&fa);
        int status;
        rusage usage{};
        // Reaps this child and gets its usage alone, where RUSAGE_CHILDREN would give a sum over
        // the children reaped so far.
        wait4(pid, &status, 0, &usage);
        // A run that failed early would look fast, so a signal or a non-zero exit status ends the
        // whole program.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::abort();
        auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
        return ms(usage.ru_utime) + ms(usage.ru_stime);
    }
};

// Built on first use and shared by the benchmarks, which fetch it before their timing loops so
// that filling the library isn't timed.
RunningCore& core() {
    static RunningCore c;
    return c;
}

// The floor on this machine: starting and reaping a program that does nothing.
void BM_Baseline(benchmark::State& state) {
    // Even the baseline brings the core up, so its child is started from a process in the same
    // state as for the others.
    const RunningCore& c = core();
    double cpu = 0;
    for (auto _ : state)
        cpu += c.run({}, "/bin/true");
    state.counters["tool_cpu_ms"] = benchmark::Counter(cpu / state.iterations());
}
// Wall time is the main figure because the child's work doesn't show in this process's CPU time;
// the counter carries the child's own CPU time, averaged per run.
BENCHMARK(BM_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

// Start-up alone: the tool prints its version without reaching a core.
void BM_Version(benchmark::State& state) {
    const RunningCore& c = core();
    double cpu = 0;
    for (auto _ : state)
        cpu += c.run({"--version"});
    state.counters["tool_cpu_ms"] = benchmark::Counter(cpu / state.iterations());
}
BENCHMARK(BM_Version)->Unit(benchmark::kMillisecond)->UseRealTime();

// Set against BM_Version, the difference is the cost of reaching the core and asking for its
// status.
void BM_Status(benchmark::State& state) {
    const RunningCore& c = core();
    double cpu = 0;
    for (auto _ : state)
        cpu += c.run({"status"});
    state.counters["tool_cpu_ms"] = benchmark::Counter(cpu / state.iterations());
}
BENCHMARK(BM_Status)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Cards50(benchmark::State& state) {
    const RunningCore& c = core();
    double cpu = 0;
    for (auto _ : state)
        cpu += c.run({"cards", "--limit", "50"});
    state.counters["tool_cpu_ms"] = benchmark::Counter(cpu / state.iterations());
}
BENCHMARK(BM_Cards50)->Unit(benchmark::kMillisecond)->UseRealTime();

// Asks for the same 50 cards as BM_Cards50, so the two differ only in the form of output
// requested.
void BM_Cards50Json(benchmark::State& state) {
    const RunningCore& c = core();
    double cpu = 0;
    for (auto _ : state)
        cpu += c.run({"--json", "cards", "--limit", "50"});
    state.counters["tool_cpu_ms"] = benchmark::Counter(cpu / state.iterations());
}
BENCHMARK(BM_Cards50Json)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
