// edit-replay SCRIPT.jsonl: replays one editing operation per line and prints the editor
// after each one as a JSON line (text, marks, blocks, line breaks, selection, pending
// marks and history), so that a script and its output make a reviewable golden pair.
//
// Each line is {"op": NAME, ...}. Several editors can live side by side: "clone" adds a copy
// of the current one (sharing its history) and makes it current; {"op":"use","editor":N}
// switches back.
//
// Input lines also print the outcome (copied text, submit, escape), the display text and the
// display selection:
//   {"op":"key","key":"Left","mods":"shift alt"}    a named key (Enter, Backspace, Delete, Left,
//       Right, Up, Down, Home, End, PageUp, PageDown, Escape, Tab, ContextMenu)
//   {"op":"key","text":"a","mods":"ctrl"}           a text key
//   {"op":"key","command":"z","mods":"shift"}       a command key (Cmd is implied)
//   {"op":"ime","event":"preedit","text":"ka","caret_start":0,"caret_end":2}, "commit",
//       "enable", "disable"
//   {"op":"paste","text":"..."}
//   {"op":"paste_html","html":"...","plain":"...","pills":true}  (plain optional)
//   {"op":"layout","font":"sans","size":16,"width":120}  later keys see a real text layout of
//       the display text (the text tests' fonts); {"op":"layout"} alone drops it
//   {"op":"conventions","name":"mac"}                the chord convention (linux by default)

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "flat_json.hpp"
#include "quarn/quarn/edit/html_export.hpp"
#include "quarn/quarn/edit/text_edit.hpp"
#include "replay_layout.hpp"

using quarn::edit::KeyOutcome;
using quarn::edit::TextEdit;
using quarn::edit::model::Block;
using quarn::edit::model::BlockKind;
using quarn::edit::model::Mark;
using quarn::edit::model::MarkKind;
using quarn::edit::tools::Line;
using quarn::edit::tools::quoted;
using quarn::keys::Key;
using quarn::keys::KeyEvent;
using quarn::keys::KeyKind;

namespace {

// The position of each name must equal the numeric value of its enumerator, because the two
// lookups below cast the index to the enum and the printers cast the enum back to an index. A name
// in the wrong place would still read and print consistently while applying a different mark.
constexpr const char* MARK_NAMES[] = {"bold", "italic", "underline", "strike", "code", "link", "pill"};
constexpr const char* BLOCK_NAMES[] = {"paragraph", "bulleted", "numbered", "quote", "code"};

// A linear search whose index becomes the enum value. The bound has to grow with MARK_NAMES, or a
// name added at the end would never be found. No match gives none, which run() turns into an
// error.
std::optional<MarkKind> mark_kind(const std::string& s) {
    for (int i = 0; i < 7; ++i)
        if (s == MARK_NAMES[i])
            return static_cast<MarkKind>(i);
    return std::nullopt;
}

// Works as mark_kind does, with its own bound tied to BLOCK_NAMES. The match is exact, so the
// "numbered/2" form that state_json prints isn't accepted here; scripts give the depth as a
// separate field.
std::optional<BlockKind> block_kind(const std::string& s) {
    for (int i = 0; i < 5; ++i)
        if (s == BLOCK_NAMES[i])
            return static_cast<BlockKind>(i);
    return std::nullopt;
}

// A kind without a payload prints as a bare string such as "bold". One with a payload prints as a
// pair of name and value, so a link kind that carries x would give ["link","x"].
std::string mark_json(const Mark& m) {
    std::string out = quoted(MARK_NAMES[static_cast<int>(m.kind)]);
    if (quarn::edit::model::has_payload(m.kind))
        out = "[" + out + "," + quoted(m.value) + "]";
    return out;
}

// Returns the fields without the enclosing braces: main has already opened the object with "op"
// and "editor", and may append more fields before closing it. The order of the fields is fixed, so
// that outputs can be compared as text.
std::string state_json(const TextEdit& e) {
    std::string out = "\"text\":" + quoted(e.text()) + ",\"marks\":[";
    for (std::size_t i = 0; i < e.marks.size(); ++i) {
        const auto& m = e.marks[i];
        // The explicit std::string makes the first + a string concatenation, since two character
        // pointers can't be added. An unlinked mark over bytes 0 to 3 comes out as [0,3,"bold"].
        out += (i ? "," : "") + std::string("[") + std::to_string(m.start) + "," + std::to_string(m.end) +
               "," + mark_json(m.mark()) + "]";
    }
    out += "],\"blocks\":[";
    for (std::size_t i = 0; i < e.blocks.size(); ++i) {
        const auto b = e.blocks[i];
        std::string name = BLOCK_NAMES[static_cast<int>(b.kind)];
        // Only list kinds show their depth: a numbered block of depth 2 prints as "numbered/2", a
        // quote simply as "quote".
        if (quarn::edit::model::is_list(b.kind))
            name += "/" + std::to_string(b.depth);
        out += (i ? "," : "") + quoted(name);
    }
    out += "],\"line_breaks\":[";
    for (std::size_t i = 0; i < e.line_breaks.size(); ++i)
        out += (i ? "," : "") + std::to_string(e.line_breaks[i]);
    out += "],\"anchor\":" + std::to_string(e.anchor) + ",\"focus\":" + std::to_string(e.focus);
    out += ",\"pending\":";
    // An empty list and null mean different things: [] is a pending entry that holds no marks,
    // null is no pending entry at all.
    if (e.pending) {
        out += "[";
        for (std::size_t i = 0; i < e.pending->marks.size(); ++i)
            out += (i ? "," : "") + mark_json(e.pending->marks[i]);
        out += "]";
    } else {
        out += "null";
    }
    // Unlike pending, this field is left out entirely when there is no composition.
    if (e.preedit)
        out += ",\"preedit\":" + quoted(e.preedit->text.view());
    // Needs a history to be present, as the pointer is dereferenced directly. Clones share it
    // until one of them changes it, so until then they print the same counts.
    const auto& h = *e.history;
    out += ",\"history\":{\"undo\":" + std::to_string(h.undo.size()) +
           ",\"redo\":" + std::to_string(h.redo.size()) + ",\"size\":" + std::to_string(h.size) +
           ",\"group_open\":" + (h.group_open ? "true" : "false") + "}";
    return out;
}

std::string marks_json(const std::vector<Mark>& marks) {
    std::string out = "[";
    for (std::size_t i = 0; i < marks.size(); ++i)
        out += (i ? "," : "") + mark_json(marks[i]);
    return out + "]";
}

// Names match exactly, case included. "left" therefore gives none, which run() reports as an
// unknown key and which ends the replay.
std::optional<KeyKind> named_key(const std::string& s) {
    static constexpr std::pair<const char*, KeyKind> NAMES[] = {
        {"Enter", KeyKind::Enter},       {"Backspace", KeyKind::Backspace},
        {"Delete", KeyKind::Delete},     {"Left", KeyKind::Left},
        {"Right", KeyKind::Right},       {"Up", KeyKind::Up},
        {"Down", KeyKind::Down},         {"Home", KeyKind::Home},
        {"End", KeyKind::End},           {"PageUp", KeyKind::PageUp},
        {"PageDown", KeyKind::PageDown}, {"Escape", KeyKind::Escape},
        {"Tab", KeyKind::Tab},           {"ContextMenu", KeyKind::ContextMenu},
    };
    for (const auto& [name, kind] : NAMES)
        if (s == name)
            return kind;
    return std::nullopt;
}

// The fields are tried in a fixed order: "text" wins over "command", and "command" over "key". The
// modifiers are read first because they apply to all three forms.
std::optional<KeyEvent> key_event(const Line& l) {
    // The padding lets held() look for whole words. "shift alt" becomes " shift alt ", in which "
    // alt " is found even though it comes last. Words must be separated by spaces, and a word that
    // held() isn't asked about has no effect.
    const std::string mods = " " + l.str("mods") + " ";
    const auto held = [&](const char* m) {
        return mods.find(std::string(" ") + m + " ") != std::string::npos;
    };
    using quarn::keys::Modifier;
    // "cmd" sets both Command and Logo, and the command form below adds the same pair, so a chord
    // looks the same to the editor whichever way the script spells it.
    quarn::keys::Modifiers m = quarn::keys::Modifiers()
                                   .with(Modifier::Shift, held("shift"))
                                   .with(Modifier::Command, held("cmd"))
                                   .with(Modifier::Alt, held("alt"))
                                   .with(Modifier::Control, held("ctrl"))
                                   .with(Modifier::Logo, held("cmd"));
    if (l.has("text"))
        return KeyEvent(Key::text(l.str("text")), m);
    if (l.has("command")) {
        const std::string c = l.str("command");
        // The length is in bytes, so a character that takes several bytes in UTF-8 is refused, and
        // the cast below can take the single byte as the character.
        if (c.size() != 1)
            return std::nullopt;
        m |= Modifier::Command | Modifier::Logo;
        return KeyEvent(Key::command(static_cast<char32_t>(c[0])), m);
    }
    const auto k = named_key(l.str("key"));
    if (!k)
        return std::nullopt;
    return KeyEvent(Key::named(*k), m);
}

std::optional<quarn::edit::ime::Ime> ime_event(const Line& l) {
    namespace im = quarn::edit::ime;
    const auto kind = l.str("event");
    if (kind == "preedit") {
        // Whether the composition has a caret depends on "caret_start" being given; "caret_end"
        // alone doesn't make one.
        im::Preedit p{base::SecretString(l.str("text")), l.has("caret_start"), 0, 0};
        p.cursor_start = static_cast<std::uint32_t>(l.num("caret_start"));
        // The end falls back to the start, so "caret_start":2 alone gives a collapsed caret from 2
        // to 2, while 0 and 2 over "ka" cover both letters.
        p.cursor_end = static_cast<std::uint32_t>(l.num("caret_end", l.num("caret_start")));
        return p;
    }
    if (kind == "commit")
        return im::Commit{base::SecretString(l.str("text"))};
    if (kind == "enable")
        return im::Enabled{};
    if (kind == "disable")
        return im::Disabled{};
    return std::nullopt;
}

// What input lines print after the model.
std::string input_json(const TextEdit& e, const KeyOutcome& out) {
    // Begins with a comma because it is appended straight after state_json's fields or the
    // "result" field.
    std::string s = ",\"outcome\":{\"copied\":";
    // Null means that nothing was copied; an empty copied string would print as "" instead.
    s += out.copied ? quoted(out.copied->view()) : "null";
    s += std::string(",\"submit\":") + (out.submit ? "true" : "false");
    s += std::string(",\"escape\":") + (out.escape ? "true" : "false") + "}";
    const auto shown = e.display();
    s += ",\"display\":" + quoted(shown.text.view());
    // These offsets count into the display text printed just before, not into "text". For hidden
    // secure text the two differ, so they needn't equal the "anchor" and "focus" of the model.
    const auto [a, f] = e.display_selection_range(e.anchor, e.focus);
    s += ",\"display_selection\":[" + std::to_string(a) + "," + std::to_string(f) + "]";
    return s;
}

// What outlasts a single script line besides the editors. The convention and the layout belong to
// the session and not to an editor, so they stay in force after "clone" and "use".
struct Session {
    quarn::keys::Convention convention = quarn::keys::DEFAULT_CONVENTION;
    std::optional<quarn::edit::tools::LayoutSpec> layout;
    std::optional<KeyOutcome> outcome; // set by input lines
};

// Runs one operation; returns the extra "result" text, or an error.
std::variant<std::string, std::string> run(const Line& l, std::vector<TextEdit>& editors,
                                           std::size_t& current, Session& session) {
    using R = std::variant<std::string, std::string>;
    // Bound to the editor that is current on entry. It doesn't follow a change of current, and
    // adding to the vector may invalidate it, so the operations that do either must not use it
    // afterwards.
    auto& e = editors[current];
    const auto op = l.str("op");
    // Cleared for every operation, so that main prints the outcome fields only after a line that
    // sets them and never repeats those of an earlier key.
    session.outcome.reset();
    if (op == "key") {
        const auto event = key_event(l);
        if (!event)
            return R(std::in_place_index<1>, "unknown key");
        // The text is laid out afresh for each key, from what is displayed before the key acts,
        // since any earlier line may have changed it. Without a layout the editor gets a null
        // pointer.
        if (session.layout) {
            const auto laid = quarn::edit::tools::lay_out(*session.layout, e.display().text.view());
            session.outcome = e.key(*event, laid.get(), session.convention);
        } else {
            session.outcome = e.key(*event, nullptr, session.convention);
        }
        // Both alternatives are strings, so the index and not the type tells a result (0) from an
        // error (1). An empty result makes main leave out the "result" field.
        return R(std::in_place_index<0>, "");
    }
    if (op == "ime") {
        const auto event = ime_event(l);
        if (!event)
            return R(std::in_place_index<1>, "unknown input-method event");
        session.outcome = e.ime(*event);
        return R(std::in_place_index<0>, "");
    }
    if (op == "paste") {
        session.outcome = e.paste(l.str("text"));
        return R(std::in_place_index<0>, "");
    }
    if (op == "paste_html") {
        // Kept in a named variable because the optional view below points into it and must stay
        // valid through the paste. A given but empty "plain" is passed on as an empty alternative,
        // which is not the same as none.
        const std::string plain = l.str("plain");
        const std::optional<std::string_view> alt =
            l.has("plain") ? std::optional<std::string_view>(plain) : std::nullopt;
        session.outcome =
            l.flag("pills") ? e.paste_html_with_pills(l.str("html"), alt) : e.paste_html(l.str("html"), alt);
        return R(std::in_place_index<0>, "");
    }
    if (op == "layout") {
        // The width decides: without it the layout is dropped, even if a font or size is given.
        if (!l.has("width")) {
            session.layout.reset();
            return R(std::in_place_index<0>, "");
        }
        session.layout = quarn::edit::tools::LayoutSpec{
            l.str("font", "sans"), static_cast<float>(l.num("size", 13)), static_cast<float>(l.num("width"))};
        if (!quarn::edit::tools::layouts_available())
            return R(std::in_place_index<1>, "this build has no text system");
        return R(std::in_place_index<0>, "");
    }
    if (op == "conventions") {
        const auto c = quarn::keys::convention_named(l.str("name"));
        if (!c)
            return R(std::in_place_index<1>, "unknown convention");
        session.convention = *c;
        return R(std::in_place_index<0>, "");
    }
    // The value is taken for any kind, though mark_json prints it only for kinds with a payload.
    // An unknown kind gives none, and the caller reports it before touching the editor.
    auto mark = [&]() -> std::optional<Mark> {
        auto k = mark_kind(l.str("kind"));
        if (!k)
            return std::nullopt;
        return Mark{*k, l.str("value")};
    };
    auto u = [&](const char* key) { return static_cast<std::uint64_t>(l.num(key)); };
    if (op == "new") {
        // Replaces the whole editor, so flags set earlier by "set_flags" are lost too. Other
        // editors in the list are untouched.
        e = TextEdit(l.str("text"));
    } else if (op == "from_html") {
        e = TextEdit::from_html(l.str("html"));
    } else if (op == "set_text") {
        e.set_text(l.str("text"));
    } else if (op == "clear") {
        e.clear();
    } else if (op == "set_secure") {
        e.set_secure(l.flag("on", true));
    } else if (op == "set_flags") {
        // A flag missing from the line keeps its present value. The allowed kinds can be set here
        // but not returned to none; that takes a new editor.
        e.rich = l.flag("rich", e.rich);
        e.revealed = l.flag("revealed", e.revealed);
        if (l.has("line_mode"))
            e.line_mode = static_cast<quarn::edit::model::LineMode>(l.num("line_mode"));
        if (l.has("allowed_marks"))
            e.allowed_marks = static_cast<std::uint16_t>(l.num("allowed_marks"));
        if (l.has("allowed_blocks"))
            e.allowed_blocks = static_cast<std::uint8_t>(l.num("allowed_blocks"));
        // The fields above are written directly, without a setter, so the marks and blocks have to
        // be brought in line with the new limits here, before the state is printed.
        e.sync_invariants();
    } else if (op == "set_caret") {
        e.set_caret(u("offset"));
    } else if (op == "set_selection") {
        e.set_selection(u("anchor"), u("focus"));
    } else if (op == "set_preedit") {
        // Sets the field directly instead of going through ime(), so this operation has no outcome
        // to print.
        e.preedit = quarn::edit::model::Preedit{base::SecretString(l.str("text")), std::nullopt};
    } else if (op == "clear_preedit") {
        e.clear_preedit();
    } else if (op == "clear_pending") {
        e.clear_pending();
    } else if (op == "replace_range") {
        e.replace_range(u("start"), u("end"), l.str("text"), l.flag("mergeable"));
    } else if (op == "type") {
        // Typed text: a mergeable replacement of the selection.
        const auto [s, end] = e.range();
        e.replace_range(s, end, l.str("text"), true);
    } else if (op == "insert") {
        e.insert(l.str("text"));
    } else if (op == "insert_paragraph_break") {
        auto k = block_kind(l.str("kind", "paragraph"));
        if (!k)
            return R(std::in_place_index<1>, "unknown block kind");
        e.insert_paragraph_break(*k, static_cast<std::uint8_t>(l.num("depth")), l.flag("soft"));
    } else if (op == "append_paragraph") {
        e.append_paragraph();
    } else if (op == "set_mark" || op == "toggle_mark" || op == "remove_mark") {
        auto m = mark();
        if (!m)
            return R(std::in_place_index<1>, "unknown mark kind");
        if (op == "set_mark")
            e.set_mark(*m);
        else if (op == "toggle_mark")
            e.toggle_mark(*m);
        else
            e.remove_mark(*m);
    } else if (op == "set_block") {
        auto k = block_kind(l.str("kind"));
        if (!k)
            return R(std::in_place_index<1>, "unknown block kind");
        e.set_block(*k, static_cast<std::uint8_t>(l.num("depth")));
    } else if (op == "indent_list") {
        return R(std::in_place_index<0>, e.indent_list() ? "true" : "false");
    } else if (op == "outdent_list") {
        return R(std::in_place_index<0>, e.outdent_list() ? "true" : "false");
    } else if (op == "undo") {
        e.undo();
    } else if (op == "redo") {
        e.redo();
    } else if (op == "break_history_group") {
        e.break_history_group();
    } else if (op == "clone") {
        // The standard requires push_back to cope with an element of the same vector, even when it
        // reallocates. After that e may dangle, so this branch returns at once and main looks the
        // editor up again by index.
        editors.push_back(e);
        current = editors.size() - 1;
        return R(std::in_place_index<0>, std::to_string(current));
    } else if (op == "use") {
        const auto k = static_cast<std::size_t>(l.num("editor"));
        // Checked before the switch, so current stays a valid index; the list starts with one
        // editor and never shrinks.
        if (k >= editors.size())
            return R(std::in_place_index<1>, "no such editor");
        current = k;
    } else if (op == "write_html") {
        // The end defaults to the text length in bytes, so a line without "end" exports up to the
        // end of the text.
        const auto len = static_cast<std::int64_t>(e.text().size());
        const auto html = quarn::edit::html_export::write_html(e, u("start"),
                                                               static_cast<std::uint64_t>(l.num("end", len)));
        return R(std::in_place_index<0>, quoted(html.view()));
    } else if (op == "active_marks") {
        return R(std::in_place_index<0>, marks_json(e.active_marks()));
    } else if (op == "inherited_marks") {
        return R(std::in_place_index<0>, marks_json(e.inherited_marks(u("offset"))));
    } else if (op == "active_block") {
        const auto b = e.active_block();
        // The depth is given for every kind here, as a number of its own: ["paragraph",0] where
        // state_json would print just "paragraph".
        return R(std::in_place_index<0>,
                 "[" + quoted(BLOCK_NAMES[static_cast<int>(b.kind)]) + "," + std::to_string(b.depth) + "]");
    } else if (op == "selection_in_list") {
        return R(std::in_place_index<0>, e.selection_in_list() ? "true" : "false");
    } else {
        return R(std::in_place_index<1>, "unknown operation");
    }
    return R(std::in_place_index<0>, "");
}

} // namespace

// Exits with 2 for wrong usage and 1 when the script can't be opened, read or run. The first bad
// line ends the replay, but the output of the lines before it has already been written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: edit-replay SCRIPT.jsonl\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "edit-replay: can't open " << argv[1] << "\n";
        return 1;
    }
    std::vector<TextEdit> editors(1);
    std::size_t current = 0;
    Session session;
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        // Blank lines and those starting with # produce no output but still advance the number, so
        // error messages match the line numbers of the script.
        if (text.empty() || text[0] == '#')
            continue;
        auto parsed = quarn::edit::tools::read_line(text);
        if (auto* err = std::get_if<std::string>(&parsed)) {
            std::cerr << "edit-replay: line " << number << ": " << *err << "\n";
            return 1;
        }
        const auto& line = std::get<Line>(parsed);
        auto result = run(line, editors, current, session);
        if (result.index() == 1) {
            std::cerr << "edit-replay: line " << number << ": " << std::get<1>(result) << "\n";
            return 1;
        }
        // The current editor is looked up after the operation, so "clone" and "use" print the
        // editor they switched to.
        std::cout << "{\"op\":" << quoted(line.str("op")) << ",\"editor\":" << current << ","
                  << state_json(editors[current]);
        // Written as it stands, so run() must return valid JSON: strings already quoted, booleans
        // and numbers bare.
        if (!std::get<0>(result).empty())
            std::cout << ",\"result\":" << std::get<0>(result);
        if (session.outcome)
            std::cout << input_json(editors[current], *session.outcome);
        std::cout << "}\n";
    }
    return 0;
}
