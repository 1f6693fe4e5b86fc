// The whole command line against a real core, as text and as JSON, checked against a
// reviewed transcript. Identifiers made during the run, millisecond times and the home path
// are masked; the library's own help deck keeps its fixed identifiers. No clock can be fixed
// for the tool, so relative times are those of a library made moments ago, which read the same
// on every run; only the help deck's fixed date is masked as "<LONG> ago".
//
// KESTRIN_UPDATE_GOLDEN=1 rewrites the transcript instead of comparing.

#include <regex>

#include "cli/tests/tool_fixture.hpp"

namespace kestrin_test {
namespace {

struct Step {
    std::vector<std::string> args;
    std::string input = {};
};

class Masker {
  public:
    explicit Masker(std::string home) : home_(std::move(home)) {}

    std::string mask(const std::string& text) {
        std::string out = replace_all(text, home_, "<HOME>");
        static const std::regex ulid("[0-9A-HJKMNP-TV-Z]{26}");
        std::string result;
        auto begin = std::sregex_iterator(out.begin(), out.end(), ulid);
        std::size_t last = 0;
        for (auto it = begin; it != std::sregex_iterator(); ++it) {
            std::string id = it->str();
            result += out.substr(last, it->position() - last);
            last = it->position() + id.size();
            if (id.starts_with("01KDVDNA")) { // the help deck's fixed identifiers
                result += id;
                continue;
            }
            auto [at, fresh] = ids_.try_emplace(id, "<ID" + std::to_string(ids_.size() + 1) + ">");
            (void)fresh;
            result += at->second;
        }
        result += out.substr(last);
        static const std::regex millis("\\b1[0-9]{12}\\b");
        // The help deck was written at a fixed date: how long ago that was changes with the day.
        static const std::regex long_ago("\\b[0-9]+(mo|\\.[0-9]y) ago");
        // Tags used during the run: "now", or minutes ago on a slow machine.
        static const std::regex recent("used (now|[0-9]+m ago)");
        result = std::regex_replace(std::regex_replace(result, millis, "<TIME>"), long_ago, "<LONG> ago");
        return std::regex_replace(result, recent, "used <RECENT>");
    }

    // "<IDn>" in an argument stands for the identifier masked as such.
    std::string unmask(std::string arg) const {
        for (const auto& [id, name] : ids_)
            arg = replace_all(arg, name, id);
        return arg;
    }

  private:
    static std::string replace_all(std::string s, const std::string& from, const std::string& to) {
        for (std::size_t at = 0; !from.empty() && (at = s.find(from, at)) != std::string::npos;
             at += to.size())
            s.replace(at, from.size(), to);
        return s;
    }

    std::string home_;
    std::map<std::string, std::string> ids_;
};

class GoldenTest : public ToolTest {};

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
        {{"shutdown"}},
    };

    Masker masker(home.string());
    std::string transcript;
    for (const Step& step : steps) {
        std::vector<std::string> args;
        for (const auto& a : step.args)
            args.push_back(masker.unmask(a));
        Outcome r = kestrin(args, step.input);
        std::string line = "$ kestrin";
        for (const auto& a : step.args)
            line += " " + (a.find_first_of(" \n\"") == std::string::npos && !a.empty() ? a : "'" + a + "'");
        transcript += line + "\n" + masker.mask(r.out);
        if (!r.err.empty())
            transcript += "[stderr]\n" + masker.mask(r.err);
        transcript += "[exit " + std::to_string(r.status) + "]\n\n";
    }

    fs::path golden = source_dir() / "cli" / "tests" / "golden" / "commands.txt";
    if (const char* update = std::getenv("KESTRIN_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        fs::create_directories(golden.parent_path());
        write_file(golden, transcript);
        GTEST_SKIP() << "rewrote " << golden;
    }
    EXPECT_EQ(transcript, read_file(golden));
}

} // namespace
} // namespace kestrin_test
