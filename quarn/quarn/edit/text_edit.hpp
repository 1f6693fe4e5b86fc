#pragma once
// The editing model behind every text field: the text, its paragraph blocks, inline marks
// and pills, the selection, the input-method composition, pending typing marks and a shared
// undo history. It knows nothing of drawing or of platform input.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/secret.hpp"
#include "quarn/quarn/edit/history.hpp"
#include "quarn/quarn/edit/ime/ime.hpp"
#include "quarn/quarn/edit/model.hpp"
#include "quarn/quarn/edit/tracked.hpp"
#include "quarn/quarn/keys/convention.hpp"

namespace quarn::edit {

// The number of "\n" bytes.
std::size_t count_newlines(std::string_view text);

// What a key press, input-method event or paste asks of the input that sent it.
struct KeyOutcome {
    std::optional<base::SecretString> copied; // for the clipboard (copy and cut)
    bool submit = false;                      // Enter wasn't an edit: the input's submit applies
    bool escape = false;                      // Escape outside a composition
};

// The input's laid-out text, asked in display offsets: where the visual line holding an offset
// starts or ends, and the offset one row up or down (up from the first row is 0; down from the
// last row, or any move without rows, is none).
class LineLayout {
  public:
    virtual ~LineLayout() = default;
    virtual std::uint64_t line_edge(std::uint64_t offset, bool forward) const = 0;
    virtual std::optional<std::uint64_t> vertical_move(std::uint64_t offset, bool down) const = 0;
};

// The text an editor accepts from typing, a commit or a paste: line breaks normalised or
// dropped, and control characters dropped, by line mode and secrecy. Ill-formed UTF-8 becomes
// U+FFFD, since every offset of the model is one into UTF-8.
base::SecretString filter_input(bool secure, model::LineMode mode, std::string_view text);
// Whether the filter would keep at least one character.
bool accepts_any(bool secure, model::LineMode mode, std::string_view text);
// Whether the text holds a CR or LF.
bool contains_line_break(std::string_view text);

class TextEdit {
  public:
    using Block = model::Block;
    using BlockKind = model::BlockKind;
    using Mark = model::Mark;
    using MarkKind = model::MarkKind;
    using MarkSpan = model::MarkSpan;

    std::optional<model::Preedit> preedit;
    // Changed through assignment or `edit()`, so the editor knows when they changed.
    Tracked<std::vector<MarkSpan>> marks;
    Tracked<std::vector<Block>> blocks;
    std::vector<std::uint32_t> line_breaks; // paragraphs that continue the previous one's block
    std::optional<model::Pending> pending;
    std::shared_ptr<history::History> history;
    std::uint64_t anchor = 0;
    std::uint64_t focus = 0;
    std::optional<std::uint16_t> allowed_marks;
    std::optional<std::uint8_t> allowed_blocks;
    bool focused = false;
    bool secure = false;
    bool revealed = false;
    bool rich = false;
    bool edited = false;
    model::LineMode line_mode = model::LineMode::Unbound;

    // Shortcuts that give the same result as the general rules: replacements in plain text
    // skip the structural work, a run split by typed text that takes its mark is joined at
    // once, and marks already in normal form are left alone. Tests turn them off to check
    // that both paths agree.
    static bool fast_paths;

    explicit TextEdit(std::string_view text = {});
    static TextEdit from_parts(std::string_view text, std::vector<MarkSpan> marks, std::vector<Block> blocks);
    // The editor that the HTML import makes of the markup.
    static TextEdit from_html(std::string_view html);
    // Copies share the history until one of them changes it.
    TextEdit(const TextEdit&) = default;
    TextEdit& operator=(const TextEdit&) = default;
    TextEdit(TextEdit&&) noexcept = default;
    TextEdit& operator=(TextEdit&&) noexcept = default;

    std::string_view text() const { return text_.view(); }

    // Setters
    void set_text(std::string_view text);
    void clear();
    void set_blocks(std::vector<Block> blocks);
    void set_secure(bool on);
    void set_caret(std::uint64_t offset);
    void set_selection(std::uint64_t anchor, std::uint64_t focus);
    void clear_pending() { pending.reset(); }
    void clear_preedit() { preedit.reset(); }

    // Queries
    std::pair<std::uint64_t, std::uint64_t> range() const;
    std::string_view selected() const;
    std::uint64_t line_of_byte(std::uint64_t offset) const;
    std::pair<std::uint64_t, std::uint64_t> line_range(std::uint64_t k) const;
    std::pair<std::uint64_t, std::uint64_t> selected_paragraphs() const;
    std::vector<model::ParagraphInfo> paragraphs() const;
    std::uint64_t paragraph_count() const;
    // The offset moved back to the first byte of its character, at most the text length.
    std::uint64_t snap(std::uint64_t offset) const;
    bool is_concealed() const;

    // Keys (keys.cpp). `layout` is the input's current text layout, when there is one;
    // `convention` picks the chords (see keys/convention.hpp).
    KeyOutcome key(const keys::KeyEvent& event, const LineLayout* layout = nullptr,
                   keys::Convention convention = keys::DEFAULT_CONVENTION);
    // The mark Cmd+B, Cmd+I or Cmd+U toggles here, if any.
    std::optional<Mark> format_chord(const keys::KeyEvent& event) const;
    // A caret at the end of a text whose last paragraph is a quote or code, where Right and
    // Down add a plain paragraph to leave it.
    bool at_end_of_trailing_block() const;
    void move_caret(std::uint64_t target, bool extend);
    void move_focus_to(std::uint64_t target, bool extend);
    // The start or end of the line (the visual line, with a layout) that holds the focus, or
    // `from`.
    std::uint64_t line_boundary(const LineLayout* layout, bool forward) const;
    std::uint64_t line_boundary(const LineLayout* layout, bool forward, std::uint64_t from) const;
    std::uint64_t next_word_boundary(std::uint64_t offset) const;
    std::uint64_t prev_word_boundary(std::uint64_t offset) const;

    // Text input, input method and paste (input.cpp)
    KeyOutcome ime(const quarn::edit::ime::Ime& event);
    KeyOutcome paste(std::string_view text);
    // An HTML fragment with its plain-text alternative, if the clipboard had one; the first
    // drops pills, the second keeps them.
    KeyOutcome paste_html(std::string_view html, std::optional<std::string_view> plain);
    KeyOutcome paste_html_with_pills(std::string_view html, std::optional<std::string_view> plain);

    // Display mapping (display.cpp)
    model::DisplayText display() const;
    // Offsets between the text and what is shown; they differ only for hidden secure text.
    std::uint64_t model_to_display(std::uint64_t offset) const;
    std::uint64_t display_to_model(std::uint64_t offset) const;
    std::pair<std::uint64_t, std::uint64_t> display_selection_range(std::uint64_t anchor,
                                                                    std::uint64_t focus) const;
    // Replaces a secure editor's text by the bullets it shows, for a copy kept for drawing.
    void conceal();
    // The selection as HTML: none for a caret or a secure editor.
    std::optional<base::SecretString> selected_html() const;
    // A text range in display offsets: none when hidden or empty, two around a composition
    // that replaces part of it.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> display_ranges(std::uint64_t start,
                                                                        std::uint64_t end) const;

    // Invariants. Restoring them is cheap when neither the text, the marks, the blocks nor the
    // allowed kinds changed since the last time.
    void sync_invariants();
    void normalize_marks();
    // Whether the marks are already what normalize_marks would make of them.
    bool marks_normal() const;
    void snap_selection_out_of_pills();

    // Replacement and formatting
    void replace_range(std::uint64_t start, std::uint64_t end, std::string_view text, bool mergeable);
    void apply_text_and_attr_replace(std::uint64_t start, std::uint64_t end, std::string_view text,
                                     const std::vector<Mark>& typing, std::optional<BlockKind> kind,
                                     std::uint8_t depth, bool soft);
    void insert(std::string_view text);
    void insert_paragraph_break(BlockKind kind, std::uint8_t depth, bool soft);
    void append_paragraph();
    std::vector<Mark> inherited_marks(std::uint64_t offset) const;
    std::vector<Mark> active_marks() const;
    void set_mark(const Mark& mark);
    void toggle_mark(const Mark& mark);
    void remove_mark(const Mark& mark);
    void set_block(BlockKind kind, std::uint8_t depth);
    bool indent_list();
    bool outdent_list();
    Block active_block() const;
    bool selection_in_list() const;

    // Undo history
    history::Snapshot snapshot_now() const;
    void record_change(std::optional<history::Snapshot> before, bool mergeable);
    void undo();
    void redo();
    void break_history_group();
    void restore_snapshot(const history::Snapshot& snapshot);
    std::weak_ptr<history::History> weak_history() const { return history; }
    bool matches_history(const std::weak_ptr<history::History>& handle) const;

  private:
    using Range = std::pair<std::uint64_t, std::uint64_t>;
    // The parts the marks' normal form depends on, as stamps and values.
    struct NormalKey {
        std::uint64_t text = 0, marks = 0, blocks = 0;
        std::optional<std::uint16_t> allowed_marks;
        friend bool operator==(const NormalKey&, const NormalKey&) = default;
    };
    // The pills in list order, and whether they are sorted and apart (as in normal form).
    struct PillIndex {
        std::uint64_t marks = ~std::uint64_t{0};
        std::vector<Range> pills;
        bool ordered = true;
    };

    base::SecretString text_;
    Stamp text_stamp_;
    // The key the marks were last found or made normal under.
    std::optional<NormalKey> normal_;
    // The blocks and allowed kinds last filtered by `allowed_blocks`.
    std::optional<std::pair<std::uint64_t, std::optional<std::uint8_t>>> blocks_filtered_;
    // Derived from the text or the marks, kept while their stamps last.
    mutable std::pair<std::uint64_t, std::uint64_t> newline_count_{~std::uint64_t{0}, 0};
    mutable PillIndex pill_index_;
    // The text as last shared with a snapshot, while the text has not changed since.
    mutable history::SharedText shared_text_;
    // A snapshot text the history let go of, kept to be refilled: typing replaces the last
    // entry's text on every keystroke, and a fresh 100 KB block each time makes the heap grow
    // and shrink at its top.
    mutable std::shared_ptr<base::SecretString> spare_text_;

    void replace_text(std::uint64_t start, std::uint64_t end, std::string_view text);
    NormalKey normal_key() const;
    const PillIndex& pill_index() const;
    // The pill holding the offset strictly inside it, the first in list order.
    const Range* pill_around(std::uint64_t offset) const;
    void reset_content(std::string_view text, std::uint64_t caret);
    std::optional<history::Snapshot> before_snapshot() const;
    history::History& own_history();
    bool mark_allowed(MarkKind kind) const;
    bool in_code_paragraph(std::uint64_t offset) const;
    bool at_paragraph_start(std::uint64_t offset) const;
    bool pending_matches() const;
    void set_pending(std::vector<Mark> marks);
    void edit_selected_blocks(void (*change)(Block&, BlockKind, std::uint8_t), BlockKind kind,
                              std::uint8_t depth);
    void set_mark_over_range(const Mark& mark);
    bool change_list_depth(bool deeper);
    void step_history(bool back);
    void remove_mark_over_range(const Mark& mark);
    void pin_concealed_selection();
    bool delete_everything_first() const;
    void delete_range(std::uint64_t start, std::uint64_t end);
    void key_enter(const keys::KeyEvent& e, KeyOutcome& out);
    void key_backspace(const keys::KeyEvent& e);
    void key_delete(const keys::KeyEvent& e);
    void key_vertical(const keys::KeyEvent& e, const LineLayout* layout);
    void key_tab(const keys::KeyEvent& e);
    void key_command(const keys::KeyEvent& e, KeyOutcome& out);
    void kill_line(const LineLayout* layout);
    // Home and End (Cmd+Left and Right): to the line's edge, whatever the selection.
    void move_to_line_edge(const LineLayout* layout, bool forward, bool extend);
    KeyOutcome paste_html_impl(std::string_view html, std::optional<std::string_view> plain, bool keep_pills);
    void paste_flattened(const TextEdit& result, std::uint64_t start, std::uint64_t end);
    void paste_structured(const TextEdit& result, std::uint64_t start, std::uint64_t end);
};

} // namespace quarn::edit
