// The whole command line against a real core, as text and as JSON, checked against reviewed
// transcripts. What differs from run to run is masked, never left out: identifiers made during
// the run, millisecond times, folders, ports, tokens, endpoint keys, pairing tickets and this
// machine's own addresses. The library's own help deck keeps its fixed identifiers. No clock can
// be fixed for the tool, so relative times are those of a library made moments ago, which read
// the same on every run; only long-past fixed dates are masked as "<LONG> ago".
//
// KESTRIN_UPDATE_GOLDEN=1 rewrites the transcripts instead of comparing.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <regex>
#include <sys/socket.h>
#include <zip.h>

#include "cli/tests/tool_fixture.hpp"

namespace kestrin_test {
namespace {

struct Step {
    std::vector<std::string> args;
    std::string input = {};
};

class Masker {
  public:
    // An exact text that differs from run to run (a folder, a port) and the name shown for it.
    // Longer texts are replaced first, so a folder inside another keeps its own name.
    void name(std::string text, std::string shown) {
        names_.emplace_back(std::move(text), std::move(shown));
        std::stable_sort(names_.begin(), names_.end(),
                         [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    }

    std::string mask(const std::string& text) {
        std::string out = text;
        for (const auto& [literal, shown] : names_)
            out = replace_all(out, literal, shown);
        // Tokens first: their 32 characters could hold what reads as an identifier.
        static const std::regex token("\\b[a-z]{2}_[0-9A-HJKMNP-TV-Z]{32}\\b");
        out = number(out, token, "TOKEN");
        static const std::regex ticket("zvtkt1[a-z0-9]+");
        out = number(out, ticket, "TICKET");
        static const std::regex key("\\b[0-9a-f]{64}\\b");
        out = number(out, key, "KEY");
        static const std::regex ulid("[0-9A-HJKMNP-TV-Z]{26}");
        out = number(out, ulid, "ID", [](const std::string& id) { return id.starts_with("01KDVDNA"); });
        static const std::regex millis("\\b1[0-9]{12}\\b");
        // Fixed dates in the past: how long ago they were changes with the day.
        static const std::regex long_ago("\\b[0-9]+(mo|\\.[0-9]y) ago");
        // Tags used during the run: "now", or minutes ago on a slow machine.
        static const std::regex recent("used (now|[0-9]+m ago)");
        out = std::regex_replace(std::regex_replace(out, millis, "<TIME>"), long_ago, "<LONG> ago");
        out = std::regex_replace(out, recent, "used <RECENT>");
        // This machine's own names and addresses for web access: how many there are depends on
        // its network, so a run of them reads as one.
        static const std::regex machine("http://(?!localhost:)[^\\s/\"]+:");
        return collapse_machine_lines(std::regex_replace(out, machine, "http://<MACHINE>:"));
    }

    // A name made by `mask` or given to `name` in an argument stands for its text.
    std::string unmask(std::string arg) const {
        for (const auto& [value, shown] : seen_)
            arg = replace_all(arg, shown, value);
        for (const auto& [literal, shown] : names_)
            arg = replace_all(arg, shown, literal);
        return arg;
    }

  private:
    // Drops a line of a machine address that the next line repeats, in a text list or a JSON
    // array (where only the last element lacks its comma).
    static std::string collapse_machine_lines(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        auto bare = [](std::string_view l) { return l.ends_with(',') ? l.substr(0, l.size() - 1) : l; };
        std::string out;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            bool repeated = i + 1 < lines.size() && lines[i].find("http://<MACHINE>:") != std::string::npos &&
                            bare(lines[i]) == bare(lines[i + 1]);
            if (!repeated)
                out += lines[i] + "\n";
        }
        if (!text.ends_with('\n') && !out.empty())
            out.pop_back();
        return out;
    }

    static std::string replace_all(std::string s, const std::string& from, const std::string& to) {
        for (std::size_t at = 0; !from.empty() && (at = s.find(from, at)) != std::string::npos;
             at += to.size())
            s.replace(at, from.size(), to);
        return s;
    }

    // Each distinct match becomes "<KIND" and its number in order of first sight ">".
    template <class Keep = bool (*)(const std::string&)>
    std::string number(
        const std::string& text, const std::regex& re, const std::string& kind,
        Keep keep = [](const std::string&) { return false; }) {
        std::string result;
        std::size_t last = 0;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
             ++it) {
            std::string found = it->str();
            result += text.substr(last, it->position() - last);
            last = it->position() + found.size();
            if (keep(found)) {
                result += found;
                continue;
            }
            auto at = seen_.find(found);
            if (at == seen_.end())
                at = seen_.emplace(found, "<" + kind + std::to_string(++counts_[kind]) + ">").first;
            result += at->second;
        }
        return result + text.substr(last);
    }

    std::vector<std::pair<std::string, std::string>> names_;
    std::map<std::string, std::string> seen_;
    std::map<std::string, int> counts_;
};

// Where a step runs: its environment, its working folder, and how its prompt reads.
struct Place {
    std::string prompt;
    std::map<std::string, std::optional<std::string>> env;
    fs::path cwd = {};
    // What varies with timing at this place, and how it reads in the transcript.
    std::vector<std::pair<std::regex, std::string>> timing = {};
};

class GoldenTest : public ToolTest {
  protected:
    Masker masker;
    std::string transcript;

    void SetUp() override {
        masker.name(home.string(), "<HOME>");
        masker.name(dir.path.string(), "<DIR>");
    }

    Place here() const { return Place{"$", env}; }

    // Runs the tool with the step's arguments (names unmasked) and adds the masked outcome.
    Outcome run(const Step& step, const Place& place) {
        std::vector<std::string> args;
        for (const auto& a : step.args)
            args.push_back(masker.unmask(a));
        Outcome r = run_program(tool(), args, place.env, step.input, dir.path, place.cwd);
        std::string line = place.prompt + " kestrin";
        for (const auto& a : step.args)
            line += " " + (a.find_first_of(" \n\"") == std::string::npos && !a.empty() ? a : "'" + a + "'");
        auto mask = [&](const std::string& text) {
            std::string out = masker.mask(text);
            for (const auto& [re, shown] : place.timing)
                out = std::regex_replace(out, re, shown);
            return out;
        };
        transcript += line + "\n" + mask(r.out);
        if (!r.err.empty())
            transcript += "[stderr]\n" + mask(r.err);
        transcript += "[exit " + std::to_string(r.status) + "]\n\n";
        return r;
    }
    Outcome run(const Step& step) { return run(step, here()); }
    void run_all(const std::vector<Step>& steps, const Place& place) {
        for (const Step& step : steps)
            run(step, place);
    }
    void run_all(const std::vector<Step>& steps) { run_all(steps, here()); }

    void compare(std::string_view name) {
        fs::path golden = source_dir() / "cli" / "tests" / "golden" / name;
        if (const char* update = std::getenv("KESTRIN_UPDATE_GOLDEN"); update && std::string(update) == "1") {
            fs::create_directories(golden.parent_path());
            write_file(golden, transcript);
            GTEST_SKIP() << "rewrote " << golden;
        }
        EXPECT_EQ(transcript, read_file(golden));
    }
};

TEST_F(GoldenTest, EveryCommandAsTextAndJson) {
    const std::string card1 = "01KDVDNA000000000000000001", card2 = "01KDVDNA010000000000000002",
                      card3 = "01KDVDNA020000000000000003";
    const std::vector<Step> steps = {
        {{"shutdown"}},
        {{"--json", "shutdown"}},
        {{"status"}},
        {{"status", "--json"}},
        {{"decks"}},
        {{"decks", "add", "Spanish"}},
        {{"decks", "add", "Verbs", "--parent", "spanish"}},
        {{"--json", "decks", "add", "Nouns", "--parent", " SPANISH "}},
        {{"decks", "rename", "nouns", "Sustantivos"}},
        {{"--json", "decks", "rename", "Sustantivos", "Nombres"}},
        {{"decks", "move", "Nombres"}},
        {{"decks", "move", "Nombres", "--parent", "Verbs"}},
        {{"--json", "decks", "move", "Nombres", "--parent", "Spanish"}},
        {{"decks", "list"}},
        {{"decks", "--json"}},
        {{"add", "--deck", "Verbs", "--tag", "verbs,irregular", "--tag", "a1", "ser\n---\nto be"}},
        {{"add", "--deck", " spanish ", "-"}, "comer\n---\nto eat\n"},
        {{"add", "--deck", "Fresh deck", "--", "-a card that starts with a hyphen"}},
        {{"--json", "add", "--deck", "Verbs", "ir\n---\nto go"}},
        {{"cards"}},
        {{"cards", "--deck", "spanish"}},
        {{"cards", "list", "--q", "COMER", "--json"}},
        {{"cards", "--tag", "verbs"}},
        {{"cards", "--sort", "name", "--desc", "--limit", "2", "--offset", "1"}},
        {{"cards", "--limit", "0", "--json"}},
        {{"tags"}},
        {{"tags", "--deck", "Verbs", "--json"}},
        {{"show", card1}},
        {{"--json", "show", card1}},
        {{"review", "next"}},
        {{"--json", "review", "next", "--deck", "Verbs"}},
        {{"review", "next", "--deck", "Nombres"}},
        {{"review", "answer", card1, "remembered", "--duration-ms", "4200"}},
        {{"--json", "review", "answer", card2, "forgot"}},
        {{"history", card1}},
        {{"--json", "history", card2}},
        {{"history", card3}},
        {{"edit", "<ID5>", "--content", "-", "--tags", ""}, "comer\n---\nto eat (edited)"},
        {{"edit", "<ID5>", "--deck", "Nombres", "--tags", "food,a2"}},
        {{"--json", "edit", "<ID5>", "--tags", "food"}},
        {{"stats"}},
        {{"stats", "--deck", "Verbs", "--json"}},
        {{"day"}},
        {{"day", "6"}},
        {{"--json", "day"}},
        {{"rm", "<ID7>"}},
        {{"--json", "rm", "<ID6>"}},
        {{"decks", "rm", "Fresh deck"}},
        {{"--json", "decks", "rm", "Nombres"}},
        {{"decks"}},
        {{"web"}},
        {{"--json", "web", "status"}},
        {{"web", "off"}},
        {{"sync", "logout"}},
        {{"--json", "sync", "logout"}},
        // Failures after the command line was accepted.
        {{"show", "nosuch"}},
        {{"--json", "show", "nosuch"}},
        {{"day", "24"}},
        {{"--json", "day", "24"}},
        {{"decks", "add", "X", "--parent", "nosuch"}},
        {{"edit", card3, "--deck", "nosuch"}},
        {{"cards", "--deck", "nosuch"}},
        {{"review", "--json"}},
        {{"--json", "cram"}},
        {{"review"}},
        {{"cram"}},
        {{"cram", "--deck", "Verbs"}},
        {{"add", "--deck", "Verbs", "-"}, "\xff\xfe"},
        {{"decks", "add", "Spanish", "--parent", "Spanish"}},
        {{"decks", "add", "Twin", "--parent", "Verbs"}},
        {{"decks", "add", "Twin"}},
        {{"decks", "rm", "twin"}},
        {{"--json", "open"}},
        // Decks by name or id: an exact id wins over a name, letters beyond ASCII match exactly,
        // and a deck created by name keeps the name as typed.
        {{"decks", "add", "\xc3\x89t\xc3\xa9"}},
        {{"cards", "--deck", "\xc3\xa9t\xc3\xa9"}},
        {{"cards", "--deck", "\xc3\x89T\xc3\xa9"}},
        {{"decks", "add", "<ID2>"}},
        {{"decks", "rename", "<ID2>", "Verbos"}},
        {{"decks"}},
        {{"add", "--deck", "  Padded  ", "q"}},
        {{"--json", "review", "next", "--deck", "padded"}},
        // The largest duration the command line takes is more than the core keeps: it saturates.
        {{"review", "answer", "01KDVDNA030000000000000004", "forgot", "--duration-ms",
          "18446744073709551615"}},
        {{"history", "01KDVDNA030000000000000004"}},
        {{"--json", "history", "01KDVDNA030000000000000004"}},
        {{"shutdown"}},
    };

    run_all(steps);
    compare("commands.txt");
}

// A Mochi export as the app writes it: a zip archive, deflated, with the data entry and any
// attachments.
void write_mochi(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, data] : entries) {
        zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
        ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8), 0) << name;
    }
    ASSERT_EQ(zip_close(z), 0);
}

TEST_F(GoldenTest, ImportMochiAsTextAndJson) {
    // Two decks, one inside the other; reviews with and without a duration; a trashed and an
    // empty card, which are skipped; and a picture, which is left out.
    write_mochi(dir.path / "spanish.mochi", {{"data.edn", R"({:decks [{:id "d1" :name "Spanish"
  :cards [{:content "hola\n---\nhello" :tags ["vocab"]
           :reviews [{:date #inst "2024-01-02T10:00:00Z" :remembered? true :duration 2.5}
                     {:date #inst "2024-01-05T10:00:00Z" :remembered? false}]}
          {:content "x" :trashed? true}
          {:content "   "}
          {:content "adiós\n---\ngoodbye"}]}
 {:id "d2" :name "Verbs" :parent-id "d1" :cards [{:content "ser\n---\nto be"}]}]})"},
                                             {"media/hola.png", "not really a picture"}});
    // Transit JSON: one deck, one card, no review.
    write_mochi(dir.path / "french.mochi",
                {{"data.json", R"(["^ ","~:decks",[["^ ","~:id","f","~:name","French","~:cards",)"
                               R"([["^ ","~:content","bonjour\n---\nhello"]]]]])"}});
    write_mochi(dir.path / "empty.mochi", {{"notes.txt", "nothing to import"}});
    write_file(dir.path / "notes.txt", "not an archive");
    fs::create_directories(dir.path / "folder.mochi");
    Place in_dir = here();
    in_dir.cwd = dir.path;

    run_all({
        {{"import", "mochi", "<DIR>/spanish.mochi"}},
        {{"decks"}},
        {{"cards", "--deck", "Spanish"}},
        {{"history", "<ID3>"}},
    });
    // A relative path is taken from the folder the tool runs in.
    run_all(
        {
            {{"--json", "import", "mochi", "french.mochi", "--parent", "verbs"}},
            {{"import", "mochi", "french.mochi"}},
            {{"import", "mochi", "nope.mochi"}},
            {{"--json", "import", "mochi", "nope.mochi"}},
            {{"import", "mochi", "folder.mochi"}},
            {{"import", "mochi", "notes.txt"}},
            {{"--json", "import", "mochi", "notes.txt"}},
            {{"import", "mochi", "empty.mochi"}},
            {{"import", "mochi", "spanish.mochi", "--parent", "nosuch"}},
        },
        in_dir);
    run_all({
        {{"decks"}},
        // Usage errors.
        {{"import"}},
        {{"import", "mochi"}},
        {{"import", "mochi", ""}},
        {{"import", "mochy", "x.mochi"}},
        {{"import", "mochi", "x.mochi", "--parnt", "Spanish"}},
    });
    compare("import.txt");
}

// A TCP socket listening on every address; its port is free for others once it is closed.
struct Listener {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::uint16_t port = 0;
    Listener() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t len = sizeof a;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 1) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
    }
    ~Listener() { close(); }
    void close() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// Web access, hosting and sync run only in the desktop program's core, started in the
// background by the tool.
class ServicesTest : public GoldenTest {
  protected:
    void SetUp() override {
        if (!fs::exists(desktop()))
            GTEST_SKIP() << "no desktop program in this build";
        GoldenTest::SetUp();
        env["KESTRIN_APP"] = desktop().string();
        env["KESTRIN_NET"] = "local"; // hub and devices meet on this machine only
        env["KESTRIN_DISABLE_UPDATES"] = "1";
    }
};

TEST_F(ServicesTest, WebAccess) {
    Listener free_port;
    free_port.close();
    Listener busy;
    ASSERT_NE(free_port.port, 0);
    ASSERT_NE(busy.port, 0);
    masker.name(std::to_string(free_port.port), "<PORT>");
    masker.name(std::to_string(busy.port), "<BUSY_PORT>");

    run_all({
        {{"web"}},
        {{"--json", "web", "status"}},
        {{"web", "on", "--port", "<PORT>", "--bind", "127.0.0.1"}},
        {{"--json", "web"}},
        {{"web", "off"}},
        {{"--json", "web", "off"}},
        // Turned on again, it keeps the address, the port and the token.
        {{"web", "on"}},
        // Every network: this machine's own addresses.
        {{"--json", "web", "on", "--bind", "0.0.0.0"}},
        {{"web", "status"}},
        // Failures after the command line was accepted.
        {{"web", "on", "--port", "<BUSY_PORT>"}},
        {{"--json", "web", "on", "--port", "<BUSY_PORT>"}},
        {{"web"}},
        {{"web", "on", "--port", "0"}},
        {{"web", "off"}},
        // Usage errors.
        {{"web", "on", "--port", "65536"}},
        {{"web", "on", "--port", "-1"}},
        {{"web", "on", "--prot", "8787"}},
        {{"web", "on", "--bind", "127.0.0.1", "--bind", "::1"}},
        {{"web", "of"}},
        {{"web", "status", "now"}},
        {{"shutdown"}},
    });
    compare("web.txt");
}

TEST_F(ServicesTest, HostingAndSync) {
    // This library hosts; a phone (another library with the desktop program running) and a
    // laptop (a library whose core runs inside each command) pair with it.
    fs::path phone_home = dir.path / "phone", laptop_home = dir.path / "laptop";
    masker.name(phone_home.string(), "<PHONE_HOME>");
    masker.name(laptop_home.string(), "<LAPTOP_HOME>");
    Place phone{"phone$", env};
    phone.env["KESTRIN_HOME"] = phone_home.string();
    Place laptop{"laptop$", env};
    laptop.env["KESTRIN_HOME"] = laptop_home.string();
    laptop.env["KESTRIN_APP"] = dir.path.string(); // a folder: no desktop program
    // Each command starts the laptop's core, whose link to the hub connects and syncs by itself
    // while the command runs: whether the link is up yet, and whether that round or the
    // command's own pulled the hub's changes, is a matter of timing. What arrived is not: the
    // card lists after each sync show it.
    laptop.timing = {
        {std::regex("\\((not )?connected\\)"), "(<CONNECTED OR NOT>)"},
        {std::regex("Pushed [0-9]+, pulled [0-9]+"), "Pushed <N>, pulled <N>"},
        {std::regex("\"(pushed|pulled)\": [0-9]+"), "\"$1\": <N>"},
    };
    struct StopPhone {
        Place& phone;
        ~StopPhone() {
            if (fs::exists(fs::path(*phone.env["KESTRIN_HOME"]) / "core.sock"))
                run_program(tool(), {"shutdown"}, phone.env, "", fs::temp_directory_path());
        }
    } stop_phone{phone};

    run_all({
        {{"host"}},
        {{"--json", "host", "status"}},
        {{"host", "off"}},
        {{"--json", "host", "off"}},
        {{"host", "rm", "Phone"}},
        {{"--json", "host", "rm", "Phone"}},
        {{"sync"}},
        {{"--json", "sync", "now"}},
        {{"sync", "login", "--hub", "not-a-ticket"}},
        {{"--json", "sync", "login", "--hub", "not-a-ticket", "--name", "Laptop"}},
        {{"sync", "logout"}},
        {{"--json", "sync", "logout"}},
        {{"status"}},
        {{"host", "on"}},
        {{"--json", "host", "on"}},
        // Not on a terminal: the ticket and how to use it, without the code.
        {{"host", "pair"}},
        {{"--json", "host", "pair"}},
        {{"status"}},
        // A hosting library doesn't sign in elsewhere.
        {{"sync", "login", "--hub", "<TICKET2>"}},
    });
    // The phone's link stays up: once it has signed in, nothing is left to push or pull. A change
    // made on it waits two seconds before its core pushes it by itself, so a sync right after
    // the change pushes it.
    run_all(
        {
            {{"sync", "login", "--hub", "<TICKET1>", "--name", "Phone"}},
            {{"status"}},
            {{"--json", "status"}},
            {{"sync"}},
            {{"--json", "sync", "now"}},
            {{"add", "--deck", "Phrases", "good morning\n---\nbonjour"}},
            {{"sync", "now"}},
        },
        phone);
    run_all(
        {
            {{"sync", "login", "--hub", "<TICKET1>", "--name", "Laptop"}},
            {{"--json", "sync", "login", "--hub", "<TICKET2>", "--name", "Laptop"}},
            {{"status"}},
            // A library signed in to a hub doesn't host.
            {{"host", "on"}},
        },
        laptop);
    run_all({
        {{"host"}},
        {{"--json", "host", "status"}},
        {{"add", "--deck", "Travel", "hello\n---\nbonjour"}},
    });
    // The laptop pulls what the hub added; what it adds reaches the hub as its core stops.
    run_all(
        {
            {{"sync"}},
            {{"cards", "--deck", "travel"}},
            {{"add", "--deck", "Travel", "goodbye\n---\nau revoir"}},
            {{"sync", "now"}},
        },
        laptop);
    run_all({
        {{"cards", "--deck", "Travel"}},
        {{"cards", "--deck", "Phrases"}},
        {{"add", "--deck", "Travel", "thank you\n---\nmerci"}},
    });
    run_all(
        {
            {{"--json", "sync"}},
            {{"cards", "--deck", "travel"}},
        },
        laptop);
    run_all({
        {{"host", "rm", "laptop"}},
        {{"host", "rm", "Laptop"}},
    });
    run_all({{{"sync"}}, {{"status"}}}, laptop);
    run_all({
        {{"--json", "host", "rm", "<KEY2>"}},
        {{"host", "off"}},
        {{"--json", "host", "off"}},
    });
    run_all(
        {
            {{"sync", "logout"}},
            {{"status"}},
        },
        laptop);
    run_all({
        // Usage errors.
        {{"host", "rm"}},
        {{"host", "pari"}},
        {{"host", "on", "now"}},
        {{"sync", "login", "--name", "Laptop"}},
        {{"sync", "login", "--hub"}},
        {{"sync", "lgoin", "--hub", "x"}},
        {{"sync", "now", "--hub", "x"}},
        {{"shutdown"}},
    });
    run({{"shutdown"}}, phone);
    compare("host_sync.txt");
}

} // namespace
} // namespace kestrin_test
