// make-library HOME [--cards N] [--decks D] [--first-deck F] [--now MS]: writes a generated library
// of N cards (10,000) in D decks (200), answered over the month before MS, into a new home. The
// first F cards (none) all go to Deck 0, for a deck far bigger than the others.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/test_support/library.hpp"

int main(int argc, char** argv) {
    using kestrin_core::test_support::LibraryShape;
    LibraryShape shape;
    const char* home = nullptr;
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
        else if (!home && !arg.starts_with("--"))
            home = argv[i];
        else
            bad = true;
    }
    if (bad || !home || shape.cards < 0 || shape.decks < 1 || shape.first_deck_cards < 0) {
        std::fputs("usage: make-library HOME [--cards N] [--decks D] [--first-deck F] [--now MS]\n", stderr);
        return 2;
    }
    if (auto made = kestrin_core::test_support::make_library(home, shape); !made) {
        std::fprintf(stderr, "make-library: %s\n", made.error().message.c_str());
        return 1;
    }
    return 0;
}
