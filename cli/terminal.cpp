/*
 * Switches the terminal to raw mode, arranges its way back, and turns key presses into answers to
 * a card. The saved settings live twice: in the RawTerminal object for its destructor, and in
 * file-level variables for the signal handler, which cannot reach the object. Entering a second
 * RawTerminal while one is held would overwrite those variables and the saved handlers.
 */
#include "cli/terminal.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace kestrin {

using kestrin_core::Error;

namespace {

// What the signal handler restores. Only one raw terminal is held at a time.
int restore_fd = -1;
termios restore_settings;
constexpr std::array<int, 5> FATAL_SIGNALS{SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE};
std::array<struct sigaction, FATAL_SIGNALS.size()> previous_actions;

// The signal is blocked while its own handler runs, so the raised one arrives when this returns
// and ends the process by the default action. The parent thus sees a death by that signal.
void restore_and_reraise(int sig) {
    if (restore_fd >= 0)
        ::tcsetattr(restore_fd, TCSANOW, &restore_settings);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
}

// A byte from the terminal; none at the end of input.
Result<std::optional<unsigned char>> read_byte(int fd) {
    unsigned char c;
    for (;;) {
        ssize_t n = ::read(fd, &c, 1);
        if (n == 1)
            return std::optional<unsigned char>(c);
        if (n == 0)
            return std::optional<unsigned char>();
        if (errno != EINTR)
            return Error::from_io_error(errno);
    }
}

bool is_quit(std::optional<unsigned char> c) {
    // No byte means end of input and must be tested first, as the other tests dereference c. 3, 4
    // and 27 are Ctrl-C, Ctrl-D and Escape.
    return !c || *c == 3 || *c == 4 || *c == 27 || *c == 'q' || *c == 'Q';
}

} // namespace

Result<RawTerminal> RawTerminal::enter(int fd) {
    termios saved;
    if (::tcgetattr(fd, &saved) != 0)
        return Error::from_io_error(errno);
    termios raw = saved;
    // Without ISIG, Ctrl-C arrives as byte 3 instead of raising SIGINT, which is_quit relies on.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;

    // Settings first, then handlers, raw mode last: a signal that comes once the terminal is raw
    // finds what it has to restore.
    restore_fd = fd;
    restore_settings = saved;
    struct sigaction act {};
    act.sa_handler = restore_and_reraise;
    ::sigemptyset(&act.sa_mask);
    for (std::size_t i = 0; i < FATAL_SIGNALS.size(); ++i)
        ::sigaction(FATAL_SIGNALS[i], &act, &previous_actions[i]);

    if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
        // Kept because the sigaction calls below may change errno.
        int err = errno;
        for (std::size_t i = 0; i < FATAL_SIGNALS.size(); ++i)
            ::sigaction(FATAL_SIGNALS[i], &previous_actions[i], nullptr);
        restore_fd = -1;
        return Error::from_io_error(err);
    }
    return RawTerminal(fd, saved);
}

RawTerminal::~RawTerminal() {
    // A moved-from object must not restore, since the one it was moved into still holds the
    // terminal.
    if (!active_)
        return;
    ::tcsetattr(fd_, TCSANOW, &saved_);
    for (std::size_t i = 0; i < FATAL_SIGNALS.size(); ++i)
        ::sigaction(FATAL_SIGNALS[i], &previous_actions[i], nullptr);
    restore_fd = -1;
}

void prompt(const Tty& tty, std::string_view text) {
    std::fputs("\x1b[2m", tty.out);
    std::fwrite(text.data(), 1, text.size(), tty.out);
    std::fputs("\x1b[0m\n", tty.out);
    std::fflush(tty.out);
}

Result<Reply> ask_card(const Tty& tty, std::string_view header, const kestrin_core::model::CardView& card) {
    std::fputs("\n", tty.out);
    prompt(tty, header);
    std::fputs("\n", tty.out);
    std::string_view front = card.sides.empty() ? std::string_view() : std::string_view(card.sides.front());
    std::fwrite(front.data(), 1, front.size(), tty.out);
    std::fputc('\n', tty.out);

    // A card with a single side has nothing to reveal and goes straight to the answer.
    if (card.sides.size() >= 2) {
        prompt(tty, "[Enter] reveal  [q] quit");
        for (;;) {
            auto c = TRY(read_byte(tty.in));
            if (is_quit(c))
                return Reply::Quit;
            if (*c == '\n' || *c == '\r' || *c == ' ')
                break;
        }
        for (std::size_t i = 1; i < card.sides.size(); ++i) {
            prompt(tty, "---");
            std::fwrite(card.sides[i].data(), 1, card.sides[i].size(), tty.out);
            std::fputc('\n', tty.out);
        }
    }
    prompt(tty, "[1] forgot  [2] remembered  [q] quit");
    for (;;) {
        auto c = TRY(read_byte(tty.in));
        if (is_quit(c))
            return Reply::Quit;
        if (*c == '1' || *c == 'n' || *c == 'N')
            return Reply::Forgot;
        if (*c == '2' || *c == 'y' || *c == 'Y')
            return Reply::Remembered;
    }
}

} // namespace kestrin
