#pragma once
// The desktop program's one state value: what the screens show and every handler changes.
// It lives on the UI thread; only `changed` is shared, with the change watcher.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/bridge/core_handle.hpp"
#include "app/bridge/host.hpp"
#include "app/editor/card_editor.hpp"
#include "app/state/draft.hpp"
#include "core/cram.hpp"
#include "quarn/kit/combobox/combobox.hpp"
#include "quarn/kit/shell/pane.hpp"
#include "quarn/quarn/edit/text_edit.hpp"
#include "quarn/quarn/prefs/prefs.hpp"

namespace quarn::el_tx {
struct Tx;
}

namespace kestrin_desktop::state {

using bridge::CoreHandle;
using bridge::HostingOutcome;
using bridge::Sort;
using editor::CardEditor;
using kestrin_core::model::CardHistory;
using kestrin_core::model::CardView;
using kestrin_core::model::DeckSummary;

// The cards screen's views, in the order of its menu.
enum class CardsView : std::uint8_t { Grid = 0, List = 1, Column = 2 };
inline constexpr CardsView CARDS_VIEWS[] = {CardsView::Grid, CardsView::List, CardsView::Column};
std::ostream& operator<<(std::ostream& out, CardsView view);

// The card just answered while it flies off the review screen.
struct Leaving {
    CardView card;
    std::uint64_t revealed = 1;
    double answered_at = 0; // frame clock, seconds
    bool remembered = false;
    bool started = false; // set on the first frame after the answer
};

// A monotonic clock reading: answers measure how long their card was shown with it.
using Instant = std::chrono::steady_clock::time_point;

// How long the review keys and the answer buttons refuse answers after an answer: the
// answered card's flight.
inline constexpr double ANSWER_GUARD = 0.22;

// How soon after a frame that may have changed the open editor its draft is written.
inline constexpr double DRAFT_DELAY = 0.5;

// A running review (no `cram`) or cram (`cram` present).
struct Session {
    kestrin_core::protocol::NextReview next; // in cram mode no card and zero counts
    std::optional<Leaving> leaving;
    // The move-to-deck picker: its search field, the deck made active (the card's own when it
    // opens) and whether it is open.
    quarn_kit::combobox::ComboboxState move_picker;
    std::optional<std::string> scope; // none: every deck
    std::optional<kestrin_core::cram::Cram> cram;
    Instant shown_at{};
    std::set<std::string> forgotten;
    std::uint64_t revealed = 1;
    std::int32_t answered = 0;
    std::int32_t remembered = 0;
    // When the user gave the last answer (the input's time stamp, seconds): the guard measures
    // from the key or click, not from the frame that handled it, which a slow frame delays.
    std::optional<double> answered_input;
    bool reveal_changed = false;
    bool delete_armed = false;

    // The front of the cram queue in cram mode, else the review card.
    const CardView* current() const;
    // A new card comes up: its first side only, nothing flying, the clock restarted at `now`.
    void reset_card_view(Instant now);
    // No card to show: the review has nothing due, or the cram's queue is empty.
    bool finished() const { return current() == nullptr; }
};

// The settings screen's data while it is open: the statuses last read from the core (off and
// empty when the core isn't live), the errors of the last actions on their rows, and the
// pairing ticket on show with the device count when it was issued.
struct SettingsState {
    kestrin_core::protocol::WebStatus web;
    kestrin_core::protocol::HostStatus host;
    std::optional<std::string> web_error;
    std::optional<std::string> host_error;
    std::optional<kestrin_core::protocol::PairTicket> ticket;
    std::uint64_t devices_at_ticket = 0;
    double last_host_poll = 0; // frame clock
    std::optional<std::string> rollover_error;
    bool show_token = false;
    std::uint8_t rollover_hour = 4;
};

// What the update dialog shows: `version` is the running one for UpToDate and the offered
// one for Ready and Available; `url` is Available's download page.
struct UpdateStatus {
    enum class Kind : std::uint8_t { Off, Checking, UpToDate, Failed, Downloading, Ready, Available };
    Kind kind = Kind::Off;
    std::string version;
    std::string url;
    bool operator==(const UpdateStatus&) const = default;
};

// The updater as the state sees it; the window half hands over the real one.
class UpdaterLink {
  public:
    virtual ~UpdaterLink() = default;
    // A copy of the updater's status; a link that can't update says Off.
    virtual UpdateStatus status() { return {}; }
    // Whether a restart into a staged update was asked for, and the error of preparing it.
    virtual std::pair<bool, std::optional<std::string>> take_restart_request() = 0;
    // A new version is ready to install or available to download.
    virtual bool update_waiting() = 0;
    // Marks the ready update to install at quit; why it can't be, or none.
    virtual std::optional<std::string> request_restart() { return "no update is ready"; }
};

struct Starting {
    enum class Phase : std::uint8_t { Connecting, Waiting, Ready };
    Phase phase = Phase::Ready;
    double since = 0; // frame clock when waiting began
};

// What one frame tick asks of the window's runtime.
struct FrameRequests {
    std::optional<double> wake_after; // seconds from now, the earliest asked
    bool refresh = false;             // rebuild and redraw after the tick
    bool quit = false;                // end the run so a staged update installs

    void wake_in(double seconds) {
        if (!wake_after || seconds < *wake_after)
            wake_after = seconds;
    }
};

class App {
  public:
    App(CoreHandle core, quarn::prefs::Prefs prefs);

    // ---- core and library data ----
    CoreHandle core;
    kestrin_core::protocol::Status status;
    std::vector<DeckSummary> decks;
    std::vector<CardView> cards;
    std::optional<std::string> fallback_note;
    std::shared_ptr<std::atomic<bool>> changed = std::make_shared<std::atomic<bool>>(false);
    std::function<void()> wake; // the window's waker, once the window has started
    std::shared_ptr<UpdaterLink> updater;
    quarn::prefs::Prefs prefs;
    // The monotonic clock answers are timed by, and the wall clock due texts are measured
    // against; tests put fake ones here.
    std::function<Instant()> monotonic = [] { return std::chrono::steady_clock::now(); };
    std::function<std::int64_t()> wall_clock = [] { return kestrin_core::now_ms(); };

    // ---- cards screen ----
    std::optional<std::string> deck;
    std::string query;
    quarn::edit::TextEdit search;
    std::optional<double> search_due;
    std::optional<std::string> selected;
    CardsView view = CardsView::Grid;
    Sort sort;
    float grid_width = 0;
    bool detail_open = false;
    bool main_hovered = true;
    bool view_menu_open = false;
    bool sort_menu_open = false;

    // ---- editor, history, settings ----
    std::optional<CardEditor> editor;
    // The file that keeps unsaved editors beside the library (none on sample data), the drafts
    // it holds (the open editor's last), the open editor as it was opened (it is changed while
    // it differs), and when the open editor is next compared with its draft (frame clock).
    std::optional<std::filesystem::path> drafts_file;
    std::vector<Draft> drafts;
    Draft editor_opened;
    std::optional<double> draft_due;
    std::optional<CardHistory> history;
    std::string history_card_id;
    std::optional<SettingsState> settings;
    bool rollover_menu_open = false;

    // ---- review and cram ----
    std::optional<Session> session;

    // ---- window shell and dialogs ----
    quarn_kit::shell::pane::PaneState sidebar;
    float sidebar_reveal = 1;
    struct {
        bool active = false;
        float velocity = 0;
        double last = 0;
    } sidebar_spring;
    bool deck_menu_open = false;
    std::optional<quarn::edit::TextEdit> new_deck;
    bool first_run = false;
    bool shortcuts_open = false;
    bool update_dialog_open = false;
    bool update_announced = false;
    UpdateStatus update_shown; // the status the open update dialog was last built with
    std::optional<std::string> notice;
    std::optional<std::string> error;
    Starting startup;
    bool opening_slow = false;
    double now = 0;

    // ---- loading ----
    void load();
    bool first_run_library() const;
    void refresh();
    // The view and sort remembered for the selected deck.
    CardsView view_pref() const;
    Sort sort_pref() const;
    // A new state over `core` with in-memory prefs, loaded, in place of this one; the sidebar
    // pane survives unless the new library starts in first-run mode.
    void reset_with_core(CoreHandle core);
    // The window's runtime started: keep its waker and watch a live core's changes with it.
    void on_start(std::function<void()> waker);
    // Installs the core the hosting thread found (or sample data and why), loads, and starts
    // the change watcher when the window already runs.
    void apply_hosting_outcome(HostingOutcome outcome, FrameRequests& out);

    // ---- collection ----
    void select_deck(std::optional<std::string> id);
    void reload_cards();
    void select_card(const std::string& id);
    std::optional<std::string> move_selection(std::int32_t dx, std::int32_t dy);
    bool open_selected();
    void set_view(CardsView v);
    void set_sort(Sort s);
    std::vector<std::pair<const DeckSummary*, std::uint8_t>> deck_tree() const;
    std::string deck_path(std::string_view id) const;
    void create_deck();
    void import_mochi(const std::filesystem::path& path);
    void open_history(const std::string& card_id);
    // The grid's column count for its measured width.
    std::int32_t grid_columns() const;

    // ---- editor (editor.cpp) ----
    // A new card in the selected deck; "Add a deck first" without one.
    void new_card();
    // The listed card with that id; nothing when it isn't listed.
    void open_editor(const std::string& card_id);
    // The card under review, edited in place on the review screen.
    void edit_current_card();
    // The editor's deck's tag names become its suggestions.
    void load_tag_suggestions();
    // Creates or updates the card; the editor closes when the core took it.
    void save_editor();
    // The first press arms, the second deletes the card.
    void delete_editor_card();
    // Drops the editor and everything typed in it: Cancel, Escape, the close button.
    void close_editor();
    // A click outside the editor: it closes unless something was typed, which stays.
    void dismiss_editor();
    // Whether the open editor differs from what it opened on.
    bool editor_changed() const;
    // The editor makes way for another screen: what was typed stays a draft, which comes back
    // when the card's editor opens again.
    void put_editor_away();
    // The drafts kept beside the library, read at start; the last opens in the editor.
    void restore_drafts();
    // Brings the open editor's draft up to date and writes the drafts when they changed.
    void keep_draft();
    // Keys while the editor is open, for the field that has focus: a side's, the tag field's,
    // else only "Save card" and "Cancel". True when the key was used.
    bool editor_key(const quarn::keys::KeyEvent& event, quarn::el_tx::Tx& tx);
    bool side_key(std::uint32_t side, const quarn::keys::KeyEvent& event);
    // The arrows ask `tx` to show the suggestion they highlight.
    bool tag_key(const quarn::keys::KeyEvent& event, quarn::el_tx::Tx& tx);
    // "Save card" saves, "Cancel" closes; false for any other key.
    bool editor_keys(const quarn::keys::KeyEvent& event);

    // ---- review and cram (session.cpp) ----
    // A review of `scope` (none: every deck) from the core's next due card.
    void start_review(std::optional<std::string> scope);
    // A cram over the cards shown, in their order; nothing with no cards shown.
    void start_cram();
    // Answers the current card: a review sends it, timed since the card was shown.
    void answer(bool remembered);
    // `answer` unless the last answered card is still in its flight (the buttons' guard).
    void answer_if_allowed(bool remembered);
    // Whether answers are taken now: the input being handled came at least the guard after the
    // last answer's; without both time stamps, no card is leaving or its flight is over.
    bool answer_allowed() const;
    // The first press arms the confirmation; the second deletes the current card.
    void delete_current_card();
    void open_move_picker();
    void move_current_card(const std::string& deck_id);
    void end_review();
    // The review screen's keys while a session runs; true when the key was used.
    bool review_key(const quarn::keys::KeyEvent& event);
    // Shows the current card's next side (false when all are shown).
    bool reveal_next();
    // The move picker's decks (value: id, label: path) in tree order, the ones its query keeps,
    // and the active one's place among those.
    struct MoveChoices {
        std::vector<quarn_kit::combobox::ComboboxOption> options;
        std::vector<std::size_t> kept;
        std::optional<std::size_t> active;
    };
    MoveChoices move_choices() const;

    // ---- settings and sharing (settings.cpp) ----
    // Closes the editor, the session and the history, and reads what the settings show.
    void open_settings();
    // The web-access and hosting switches: the opposite of the shown status, then a re-read.
    void toggle_web();
    void toggle_hosting();
    // A pairing ticket to show, with the device count it was issued at.
    void pair_phone();
    // The host-status poll: notices the phone that paired with the shown ticket.
    void refresh_host_status();
    void remove_device(const std::string& id);
    void restart_to_update();
    void toggle_separate_sides();
    void toggle_full_width();
    // "Sync now": the result is dropped; the refreshed status shows how it went.
    void sync_now();
    void set_rollover_hour(std::uint8_t hour);

    // ---- keys ----
    // The window's key callback: dialogs first, then the history key, the sidebar toggle and
    // the keys that work anywhere, then the screen shown. True when the key was used; `tx`
    // takes the reveals and wake-ups the screen's keys ask for.
    bool on_key(const quarn::keys::KeyEvent& event, quarn::el_tx::Tx& tx);

    // ---- frame ----
    // One frame at clock `t` (seconds): springs, deadlines and the change flag. True when the
    // window must redraw.
    bool tick(double t, FrameRequests& out);

  private:
    void refresh_session();
    // Opens `e`, or the draft kept for its card in its place; tag suggestions follow.
    void take_editor(CardEditor e);
    // The open editor's draft, if one is kept, is dropped: saved, deleted or thrown away.
    void forget_draft();
    void write_drafts_now();
    // The 3-s host-status poll of the frame tick; true when what the settings show changed.
    bool poll_host_status(double t, FrameRequests& out);
    bool move_picker_key(const quarn::keys::KeyEvent& event);
    void save_pref(std::string_view key, std::string_view value);
    std::string pref_key(std::string_view kind) const;
};

// The import report: "Imported 2 decks and 35 cards from Mochi." and what stayed behind.
std::string import_report(const kestrin_core::protocol::Imported& imported);

} // namespace kestrin_desktop::state
