/*
 * Runs the two question loops that need a live terminal. Both refuse input that is not a terminal,
 * hold it in raw mode while the loop lasts, and let ask_card turn keys into a reply. Review asks
 * the client for the next card and sends each answer back before it asks again; cram works through
 * a queue in memory and has no client to report to.
 */
#include "cli/session.hpp"

#include <chrono>
#include <unistd.h>

#include "cli/output.hpp"
#include "core/base.hpp"
#include "core/cram.hpp"

namespace kestrin {

using kestrin_core::Error;

namespace {
std::string count_of_cards(std::uint64_t n) { return std::to_string(n) + " card" + (n == 1 ? "" : "s"); }
} // namespace

Result<void> review_session(kestrin_core::client::Client& client, const std::optional<std::string>& deck_id,
                            const Tty& tty) {
    if (!::isatty(tty.in))
        return Error::invalid_params(
            "interactive review needs a terminal; use `kestrin review next` and `review answer`");
    // Held only for its destructor, which puts the terminal back on every way out, including the
    // early returns of TRY.
    auto raw = TRY(RawTerminal::enter(tty.in));
    std::uint64_t reviewed = 0;
    for (;;) {
        auto next = TRY(client.next_review(deck_id));
        if (!next.card) {
            std::fputs(reviewed == 0 ? "Nothing to review right now.\n" : "All done for now.\n", tty.out);
            break;
        }
        // A steady clock, so that a change of the system time cannot distort the duration. It
        // covers reading the front, revealing and deciding.
        auto shown = std::chrono::steady_clock::now();
        std::string header =
            std::to_string(next.remaining.due) + " due, " + std::to_string(next.remaining.new_) + " new";
        Reply reply = TRY(ask_card(tty, header, *next.card));
        if (reply == Reply::Quit)
            break;
        auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - shown);
        bool remembered = reply == Reply::Remembered;
        auto updated = TRY(client.answer(next.card->card.id, remembered, took.count()));
        prompt(tty, std::string(remembered ? "Remembered" : "Forgot") + ": next " +
                        output::next_due(updated, kestrin_core::now_ms()));
        // Counted only once the client has taken the answer; a card left by quitting is not
        // included.
        ++reviewed;
    }
    if (reviewed > 0)
        std::fprintf(tty.out, "Reviewed %s.\n", count_of_cards(reviewed).c_str());
    std::fflush(tty.out);
    return {};
}

Result<void> cram_session(std::vector<kestrin_core::model::CardView> cards, const Tty& tty) {
    if (!::isatty(tty.in))
        return Error::invalid_params("cramming needs a terminal");
    // The loop below dereferences the front card without a check, so it must start with at least
    // one; the test after each answer keeps that true.
    if (cards.empty()) {
        std::fputs("No cards to review.\n", tty.out);
        return {};
    }
    auto raw = TRY(RawTerminal::enter(tty.in));
    kestrin_core::cram::Cram cram(std::move(cards));
    for (;;) {
        std::string header = std::to_string(cram.queue().size()) + " left";
        Reply reply = TRY(ask_card(tty, header, *cram.front()));
        if (reply == Reply::Quit) {
            if (cram.remembered() > 0)
                std::fprintf(tty.out, "Remembered %s. Nothing was scheduled.\n",
                             count_of_cards(cram.remembered()).c_str());
            break;
        }
        bool remembered = reply == Reply::Remembered;
        prompt(tty, remembered ? "Remembered" : "Forgot: it comes round again");
        cram.answer(remembered);
        if (!cram.front()) {
            std::fprintf(tty.out, "All %llu remembered. Nothing was scheduled.\n",
                         static_cast<unsigned long long>(cram.remembered()));
            break;
        }
    }
    std::fflush(tty.out);
    return {};
}

} // namespace kestrin
