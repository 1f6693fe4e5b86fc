#pragma once
// The terminal during interactive review and cram: raw key input, dim hints, and one-key
// answers to a card.

#include <optional>
#include <string_view>
#include <termios.h>

#include "core/base.hpp"
#include "core/model/records.hpp"

namespace kestrin {

using kestrin_core::Result;

// Raw input on standard input: one byte at a time, no echo, control keys as bytes. The
// user's settings come back when this is dropped, and also when a signal ends the process
// while it is held.
class RawTerminal {
  public:
    static Result<RawTerminal> enter(int fd);

    RawTerminal(RawTerminal&& o) noexcept : fd_(o.fd_), saved_(o.saved_), active_(o.active_) {
        o.active_ = false;
    }
    RawTerminal& operator=(RawTerminal&&) = delete;
    ~RawTerminal();

  private:
    RawTerminal(int fd, const termios& saved) : fd_(fd), saved_(saved), active_(true) {}

    int fd_;
    termios saved_;
    bool active_;
};

// Where a session reads keys and writes what it shows.
struct Tty {
    int in = 0;
    std::FILE* out = stdout;
};

enum class Reply { Forgot, Remembered, Quit };

// Prints `text` as a dim line and flushes.
void prompt(const Tty& tty, std::string_view text);
// Shows the card's front, reveals the other sides on request and reads the answer.
Result<Reply> ask_card(const Tty& tty, std::string_view header, const kestrin_core::model::CardView& card);

} // namespace kestrin
