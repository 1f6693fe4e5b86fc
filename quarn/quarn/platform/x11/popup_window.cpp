#include "quarn/quarn/platform/x11/popup_window.hpp"

#include <SDL.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "quarn/quarn/popup_menu/paint.hpp"
#include "quarn/quarn/window/main_queue.hpp"

// Last: X11 defines macros with common names (None, BadRequest, Status).
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace quarn::platform::x11 {

namespace {

using popup_menu::PopupMenu;
using Item = PopupMenu::Item;
using Clock = std::chrono::steady_clock;

// One open level: the root menu or a submenu, in a window of its own.
struct Level {
    const std::vector<Item>* items = nullptr;
    SDL_Window* window = nullptr;
    popup_menu::Picture picture;
    std::optional<std::size_t> lit;
    int x = 0, y = 0; // screen pixels
    float min_width = 0;
};

bool selectable(const Item& i) { return !i.separator && i.enabled; }

// Maps a menu window without moving the keyboard focus. The menu reads the keyboard through
// its own grab, so the window it belongs to keeps the focus (and stays the active window) while
// the menu is open; a window that took the focus would also leave a key that is half-way through
// its press to be released elsewhere, held down in the server and lost on its next press.
void map_unfocused(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        XMapRaised(info.info.x11.display, info.info.x11.window);
        XFlush(info.info.x11.display);
    } else {
        SDL_ShowWindow(window);
    }
}

class Tracker {
  public:
    Tracker(const popup_menu::Host& host, const popup_menu::Show& show) : host_(host), show_(show) {}
    ~Tracker() {
        ungrab();
        while (!levels_.empty())
            close_top();
        for (SDL_Event& e : kept_)
            SDL_PushEvent(&e);
    }

    std::optional<std::string> run(popup_menu::PresenterState* state) {
        if (!host_.text || show_.menu.items.empty())
            return std::nullopt;
        const float s = host_.scale;
        float x = (host_.origin_x + show_.x) * s, y = (host_.origin_y + show_.y) * s;
        Level root;
        root.items = &show_.menu.items;
        root.min_width = show_.min_width;
        if (show_.positioning)
            for (std::size_t i = 0; i < root.items->size(); ++i)
                if ((*root.items)[i].is_action() && (*root.items)[i].id == *show_.positioning)
                    root.lit = i;
        root.picture = popup_menu::paint(*host_.text, *root.items, root.lit, host_.dark, s, root.min_width);
        // The chosen item sits over the anchor's corner.
        if (root.lit)
            y -= root.picture.layout.row_top[*root.lit] * s;
        if (!open(std::move(root), int(std::lround(x)), int(std::lround(y)), std::nullopt))
            return std::nullopt;
        if (state)
            state->close = [this] { done_ = true; };
        if (!grab())
            done_ = true;
        while (!done_ && !(state && state->stopped))
            pump();
        if (state)
            state->close = nullptr;
        return picked_;
    }

  private:
    // Opens a level at a screen point, kept in the work area; a submenu that doesn't fit to
    // the right of its parent opens to its left.
    bool open(Level level, int x, int y, std::optional<int> left_of) {
        const int w = int(level.picture.width), h = int(level.picture.height);
        SDL_Rect area{0, 0, 0, 0};
        if (SDL_GetDisplayUsableBounds(0, &area) == 0 && area.w > 0) {
            if (x + w > area.x + area.w)
                x = left_of ? *left_of - w : area.x + area.w - w;
            if (y + h > area.y + area.h)
                y = area.y + area.h - h;
            x = std::max(x, area.x);
            y = std::max(y, area.y);
        }
        // Made hidden and mapped here: SDL would show it by handing it the keyboard focus when no
        // window manager runs, taking the focus from the window the menu belongs to.
        level.window =
            SDL_CreateWindow("", x, y, w, h,
                             SDL_WINDOW_POPUP_MENU | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP |
                                 SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_HIDDEN);
        if (!level.window) {
            std::fprintf(stderr, "quarn: pop-up menu: %s\n", SDL_GetError());
            return false;
        }
        map_unfocused(level.window);
        level.x = x;
        level.y = y;
        opened_.push_back(SDL_GetWindowID(level.window));
        levels_.push_back(std::move(level));
        draw(levels_.back());
        return true;
    }

    void close_top() {
        SDL_DestroyWindow(levels_.back().window);
        levels_.pop_back();
    }

    void draw(Level& l) {
        l.picture = popup_menu::paint(*host_.text, *l.items, l.lit, host_.dark, host_.scale, l.min_width);
        SDL_Surface* target = SDL_GetWindowSurface(l.window);
        if (!target)
            return;
        SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
            l.picture.rgba.data(), int(l.picture.width), int(l.picture.height), 32, int(l.picture.width) * 4,
            SDL_PIXELFORMAT_ABGR8888);
        if (source) {
            SDL_BlitSurface(source, nullptr, target, nullptr);
            SDL_FreeSurface(source);
        }
        SDL_UpdateWindowSurface(l.window);
    }

    // The pointer and the keyboard come to the menu through a connection of its own, grabbed
    // on the root: every press and move arrives there in root coordinates, however SDL reads
    // its own windows' input (its XInput events would hide core ones). Retried for a moment
    // while another client still holds a grab.
    bool grab() {
        display_ = XOpenDisplay(nullptr);
        if (!display_)
            return false;
        const ::Window root = DefaultRootWindow(display_);
        const auto until = Clock::now() + std::chrono::milliseconds(500);
        bool pointer = false, keyboard = false;
        while ((!pointer || !keyboard) && Clock::now() < until) {
            if (!pointer)
                pointer = XGrabPointer(display_, root, False,
                                       ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                                       GrabModeAsync, 0, 0, CurrentTime) == GrabSuccess;
            if (!keyboard)
                keyboard = XGrabKeyboard(display_, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) ==
                           GrabSuccess;
            if (!pointer || !keyboard)
                SDL_Delay(10);
        }
        XFlush(display_);
        if (!pointer || !keyboard)
            std::fprintf(stderr, "quarn: pop-up menu: the pointer or keyboard is held by another program\n");
        return pointer && keyboard;
    }
    void ungrab() {
        if (!display_)
            return;
        XUngrabPointer(display_, CurrentTime);
        XUngrabKeyboard(display_, CurrentTime);
        XCloseDisplay(display_);
        display_ = nullptr;
    }

    // The grabbed connection's events, then the windows' own, until the menu ends.
    void pump() {
        while (display_ && XPending(display_) > 0 && !done_) {
            XEvent xe;
            XNextEvent(display_, &xe);
            if (xe.type == KeyPress)
                key(xe.xkey);
            else
                pointer(xe);
        }
        SDL_Event e;
        while (!done_ && SDL_PollEvent(&e))
            handle(e);
        if (done_)
            return;
        pollfd fd{display_ ? ConnectionNumber(display_) : -1, POLLIN, 0};
        (void)::poll(&fd, 1, 10);
    }

    Level* level_of(Uint32 id) {
        for (Level& l : levels_)
            if (SDL_GetWindowID(l.window) == id)
                return &l;
        return nullptr;
    }

    // The level and row under a screen point (the top-most level first).
    std::pair<Level*, std::optional<std::size_t>> under(int sx, int sy) {
        for (auto it = levels_.rbegin(); it != levels_.rend(); ++it) {
            const float px = float(sx - it->x) / host_.scale, py = float(sy - it->y) / host_.scale;
            if (px >= 0 && py >= 0 && px < it->picture.layout.width && py < it->picture.layout.height)
                return {&*it, it->picture.layout.row_at(px, py, *it->items)};
        }
        return {nullptr, std::nullopt};
    }

    std::size_t depth_of(const Level* l) const { return std::size_t(l - levels_.data()); }

    // Lights a row of a level; its submenu opens beside it, deeper levels close.
    void light(Level& l, std::optional<std::size_t> row, bool open_submenu) {
        const std::size_t depth = depth_of(&l);
        while (levels_.size() > depth + 1)
            close_top();
        Level& level = levels_[depth];
        if (level.lit != row) {
            level.lit = row;
            draw(level);
        }
        if (open_submenu && row && (*level.items)[*row].is_submenu() && (*level.items)[*row].enabled)
            open_submenu_of(depth, *row);
    }

    void open_submenu_of(std::size_t depth, std::size_t row) {
        Level child;
        child.items = &(*levels_[depth].items)[row].submenu;
        // Painted before its window is made: the picture gives the window its size.
        child.picture = popup_menu::paint(*host_.text, *child.items, child.lit, host_.dark, host_.scale, 0);
        const Level& parent = levels_[depth];
        const int x = parent.x + int(parent.picture.width) - int(std::lround(4 * host_.scale));
        const int y =
            parent.y +
            int(std::lround((parent.picture.layout.row_top[row] - popup_menu::PADDING) * host_.scale));
        open(std::move(child), x, y, parent.x + int(std::lround(4 * host_.scale)));
    }

    // Return, or a click on a row: picks an action, opens a submenu.
    void choose(Level& l, std::size_t row) {
        const Item& i = (*l.items)[row];
        if (!selectable(i))
            return;
        if (i.is_submenu()) {
            light(l, row, true);
            Level& child = levels_.back();
            child.lit = first_selectable(*child.items, 0, 1);
            draw(child);
            return;
        }
        picked_ = i.id;
        done_ = true;
    }

    static std::optional<std::size_t> first_selectable(const std::vector<Item>& items, std::size_t from,
                                                       int step) {
        const std::size_t n = items.size();
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t i = (from + n + std::size_t(step) * k) % n;
            if (selectable(items[i]))
                return i;
        }
        return std::nullopt;
    }

    void pointer(const XEvent& xe) {
        if (xe.type == MotionNotify) {
            auto [at, row] = under(xe.xmotion.x_root, xe.xmotion.y_root);
            if (at && row)
                light(*at, row, true);
        } else if (xe.type == ButtonPress) {
            // Outside every level: dismissed.
            auto [at, row] = under(xe.xbutton.x_root, xe.xbutton.y_root);
            pressed_inside_ = at != nullptr;
            if (!at)
                done_ = true;
        } else if (xe.type == ButtonRelease) {
            // The release of the press that opened the menu picks nothing.
            auto [at, row] = under(xe.xbutton.x_root, xe.xbutton.y_root);
            if (at && row && pressed_inside_)
                choose(*at, *row);
        }
    }

    void key(XKeyEvent& k) {
        char text[8] = {};
        KeySym sym = 0;
        const int n = XLookupString(&k, text, sizeof text - 1, &sym, nullptr);
        Level& top = levels_.back();
        const auto& items = *top.items;
        switch (sym) {
        case XK_Escape:
            if (levels_.size() > 1)
                close_top();
            else
                done_ = true;
            return;
        case XK_Down:
        case XK_Up: {
            const int step = sym == XK_Down ? 1 : -1;
            const std::size_t from = top.lit ? (*top.lit + items.size() + std::size_t(step)) % items.size()
                                             : (step > 0 ? 0 : items.size() - 1);
            light(top, first_selectable(items, from, step), false);
            return;
        }
        case XK_Right:
            if (top.lit && items[*top.lit].is_submenu())
                choose(top, *top.lit);
            return;
        case XK_Left:
            if (levels_.size() > 1)
                close_top();
            return;
        case XK_Return:
        case XK_KP_Enter:
        case XK_space:
            if (top.lit)
                choose(top, *top.lit);
            return;
        default:
            break;
        }
        // Type-ahead: the letters typed within a second find the first title they begin.
        if (n != 1 || static_cast<unsigned char>(text[0]) < 0x20 ||
            static_cast<unsigned char>(text[0]) > 0x7e)
            return;
        const auto now = Clock::now();
        if (now - typed_at_ > std::chrono::seconds(1))
            typed_.clear();
        typed_at_ = now;
        typed_ += char(std::tolower(static_cast<unsigned char>(text[0])));
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!selectable(items[i]) || items[i].title.size() < typed_.size())
                continue;
            bool same = true;
            for (std::size_t j = 0; j < typed_.size() && same; ++j)
                same = std::tolower(static_cast<unsigned char>(items[i].title[j])) == typed_[j];
            if (same) {
                light(top, i, false);
                return;
            }
        }
    }

    void handle(const SDL_Event& e) {
        switch (e.type) {
        case SDL_SYSWMEVENT: // its message lives only until the next read
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL:
            return;
        case SDL_KEYUP:
            // A release that reached the window before the grab (the key that opened the menu,
            // typically) is its press's pair: the window hears it after the menu.
            if (!level_of(e.key.windowID))
                kept_.push_back(e);
            return;
        case SDL_KEYDOWN:
        case SDL_TEXTINPUT:
        case SDL_TEXTEDITING:
            return;
        case SDL_WINDOWEVENT:
            if (level_of(e.window.windowID)) {
                if (e.window.event == SDL_WINDOWEVENT_EXPOSED)
                    draw(*level_of(e.window.windowID));
                return;
            }
            // A submenu closed over the window: without a compositor its picture stays there
            // until the window draws again.
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED && host_.redraw) {
                host_.redraw();
                return;
            }
            // A submenu closed meanwhile still reports its hiding: that ends nothing.
            if (std::find(opened_.begin(), opened_.end(), e.window.windowID) != opened_.end())
                return;
            // Another window closing or hiding ends the menu; the window hears of it after.
            if (e.window.event == SDL_WINDOWEVENT_CLOSE || e.window.event == SDL_WINDOWEVENT_HIDDEN ||
                e.window.event == SDL_WINDOWEVENT_MINIMIZED)
                done_ = true;
            kept_.push_back(e);
            return;
        case SDL_QUIT:
            done_ = true;
            kept_.push_back(e);
            return;
        default:
            // Wakes and everything else wait for the loop.
            kept_.push_back(e);
            return;
        }
    }

    popup_menu::Host host_;
    const popup_menu::Show& show_;
    std::vector<Level> levels_;
    std::vector<SDL_Event> kept_;
    Display* display_ = nullptr;
    std::vector<Uint32> opened_; // every menu window opened, by SDL's numbers
    std::optional<std::string> picked_;
    bool done_ = false;
    bool pressed_inside_ = false;
    std::string typed_;
    Clock::time_point typed_at_{};
};

} // namespace

std::optional<std::string> track_popup(const popup_menu::Host& host, const popup_menu::Show& show,
                                       popup_menu::PresenterState* state) {
    Tracker t(host, show);
    return t.run(state);
}

bool show_popup(const popup_menu::Host& host, popup_menu::Show show,
                std::shared_ptr<popup_menu::PresenterState> state, std::function<void()> waker) {
    window::on_main([host, show = std::move(show), state = std::move(state), waker = std::move(waker)] {
        if (state->stopped)
            return;
        std::optional<std::string> picked = track_popup(host, show, state.get());
        if (state->stopped)
            return;
        state->result = picked ? popup_menu::PresenterState::Result::Picked
                               : popup_menu::PresenterState::Result::Cancelled;
        if (picked)
            state->picked = std::move(*picked);
        if (waker)
            waker();
    });
    return true;
}

} // namespace quarn::platform::x11
