// make-library HOME [--cards N] [--decks D] [--first-deck F] [--now MS] [--damage KIND]: writes a
// generated library of N cards (10,000) in D decks (200), answered over the month before MS, into a
// new home. The first F cards (none) all go to Deck 0, for a deck far bigger than the others. With
// --damage the written file is then damaged: truncated, schema, page or empty.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/test_support/library.hpp"

int main(int argc, char** argv) {
    using kestrin_core::test_support::LibraryShape;
    LibraryShape shape;
    const char* home = nullptr;
    std::optional<kestrin_core::test_support::Damage> damage;
    bool bad = false;
    for (int i = 1; i < argc && !bad; ++i) {
        const std::string_view arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--cards" && has_value)
            shape.cards = std::atoi(argv[++i]);
        else if (arg == "--decks" && has_value)
            shape.decks = std::atoi(argv[++i]);
        else if (arg == "--first-deck" && has_value)
            shape.first_deck_cards = std::atoi(argv[++i]);
        else if (arg == "--now" && has_value)
            shape.now = std::atoll(argv[++i]);
        else if (arg == "--damage" && has_value)
            bad = !(damage = kestrin_core::test_support::damage_named(argv[++i]));
        else if (!home && !arg.starts_with("--"))
            home = argv[i];
        else
            bad = true;
    }
    if (bad || !home || shape.cards < 0 || shape.decks < 1 || shape.first_deck_cards < 0) {
        std::fputs("usage: make-library HOME [--cards N] [--decks D] [--first-deck F] [--now MS] [--damage "
                   "truncated|schema|page|empty]\n",
                   stderr);
        return 2;
    }
    auto made = kestrin_core::test_support::make_library(home, shape);
    if (made && damage)
        made =
            kestrin_core::test_support::damage_library(std::filesystem::path(home) / "kestrin.db", *damage);
    if (!made) {
        std::fprintf(stderr, "make-library: %s\n", made.error().message.c_str());
        return 1;
    }
    return 0;
}
