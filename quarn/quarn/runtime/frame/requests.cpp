/*
 * Moves a handler context's requests into the runtime's records, queues and focus state, with a
 * small helper for each kind that apply_requests calls in turn. Some take effect at once, such as
 * a link or a blur, while others, such as a dialog or a clipboard write, are left pending in a
 * record. Where a request expects an answer, its callable is stored under a fresh id that the
 * result names later. The order counts: playground requests turn animation off in the context
 * before the window frame request reads that flag.
 */
#include "quarn/quarn/runtime/frame/requests.hpp"

#include <cstdio>
#include <utility>

#include "quarn/quarn/edit/html_import.hpp"
#include "quarn/quarn/open_url/open_url.hpp"
#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/frame/elements.hpp"
#include "quarn/quarn/runtime/selection/copy.hpp"

namespace quarn::runtime {

namespace {

// Searched for as plain text first, so a copy without pills never pays for an HTML parse.
constexpr std::string_view PILL_MARKER = "<span data-pill=";

// UTF-8 continuation bytes have the form 10xxxxxx, so an offset on one would split a character. In
// "é" (C3 A9) offsets 0 and 2 pass, while 1 fails because A9 & C0 is 80. The end of the text
// counts as a boundary; anything past it doesn't.
bool on_boundary(std::string_view text, std::size_t at) {
    return at == text.size() || (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80);
}

const char* dialog_kind_name(file_dialog::Kind kind) {
    switch (kind) {
    case file_dialog::Kind::Save:
        return "Save";
    case file_dialog::Kind::Folder:
        return "Folder";
    case file_dialog::Kind::Open:
        break;
    }
    return "Open";
}

// The refusal reaches the dialog's callable later, as a failed result with its id.
void refuse_dialog(RuntimeCore& rt, std::uint64_t id, std::string_view note, std::string_view error) {
    note_event(rt, note);
    auto result = std::make_shared<DialogResult>();
    result->outcome = file_dialog::Outcome::Failed;
    result->error = std::string(error);
    rt.actions.push(action::FileDialogResult{std::move(result), id});
}

// The higher value wins across handlers: with 2 pending, a 1 is dropped and a 3 replaces it.
// WINDOW_NONE is tested by itself, so it needn't be the lowest value.
void apply_window_request(RuntimeCore& rt, el_tx::Tx& tx) {
    const std::uint8_t t = std::exchange(tx.window_request, el_tx::WINDOW_NONE);
    std::uint8_t& r = rt.records.window_request;
    if (t != el_tx::WINDOW_NONE && (r == el_tx::WINDOW_NONE || t >= r))
        r = t;
    if (std::exchange(tx.menu_window_command, false))
        rt.records.minimise = true;
}

// The clear runs before the write, so a context that asks for both still leaves its new write
// pending.
void apply_clipboard(RuntimeCore& rt, el_tx::Tx& tx) {
    if (std::exchange(tx.clear_copy, false)) {
        // Only a delayed write is withdrawn; one without a delay stays pending beside the clear
        // flag.
        if (rt.records.clipboard && rt.records.clipboard->delay)
            rt.records.clipboard.reset();
        rt.records.clipboard_clear = true;
        rt.records.copied_pills.reset();
    }
    if (tx.clipboard) {
        el_tx::ClipboardWrite write = std::move(*tx.clipboard);
        tx.clipboard.reset();
        // What the copy came from decides how the clipboard marks it (protected text is kept
        // out of clipboard history).
        if (write.flag == 0)
            write.flag = selection::copy_class_for_key(rt, std::nullopt);
        // Pills belong to the copy they came with, so the earlier ones go even when the new copy
        // has none.
        rt.records.copied_pills.reset();
        if (!write.delay && write.html && write.html->find(PILL_MARKER) != std::string::npos) {
            // A view into `write`, so it must be used up before `write` is moved into the record
            // below.
            const std::string_view plain = write.text.view();
            if (auto pills = pills_on(plain, *write.html); !pills.empty())
                rt.records.copied_pills = CopiedPills{std::string(plain), std::move(pills)};
        }
        rt.records.clipboard.reset();
        rt.records.clipboard = std::move(write);
    }
    if (std::exchange(tx.paste, false)) {
        // A focused text field that takes pasted content is the target once the focus code
        // answers which input has focus; until then the window takes the paste.
        rt.records.paste_target = PasteTarget{};
    }
    // Each read gets the next id; its answer comes back as a result for that id.
    ClipboardReads& reads = rt.records.clipboard_reads;
    for (auto& cell : tx.clipboard_reads) {
        if (!cell || !cell->answer)
            continue;
        const std::uint64_t id = ++reads.counter;
        rt.pending_requests.emplace_back(id, std::move(cell->answer));
        // A moved-from callable needn't be empty; nulling it makes the check above skip this cell
        // if it is met again.
        cell->answer = nullptr;
        reads.pending.push_back(id);
    }
    tx.clipboard_reads.clear();
}

void apply_popups(RuntimeCore& rt, el_tx::Tx& tx) {
    for (auto& request : tx.popup_menus)
        if (request)
            rt.popups.push_back(std::move(request));
    tx.popup_menus.clear();
}

// With no dialog pending, two requests in one context end differently: the first becomes the
// pending dialog, the second is refused as busy. In an overlay both are refused.
void apply_dialogs(RuntimeCore& rt, el_tx::Tx& tx) {
    FileDialogs& dialogs = rt.records.file_dialogs;
    for (auto& cell : tx.native_requests) {
        if (!cell)
            continue;
        el_tx::NativeRequest request = std::move(*cell);
        const std::uint64_t id = ++dialogs.counter;
        // Stored before the outcome is known, because a refusal also reports back through this id.
        dialogs.callbacks.emplace_back(id, std::move(request.completion));
        if (rt.options.overlay) {
            refuse_dialog(rt, id, "file-dialog:overlay", "overlays cannot open file dialogs");
        } else if (dialogs.pending) {
            refuse_dialog(rt, id, "file-dialog:busy", "a file dialog is already open");
        } else {
            const file_dialog::Kind kind = request.kind;
            note_event(rt, [&] { return std::string("file-dialog:open:") + dialog_kind_name(kind); });
            dialogs.pending = PendingDialog{std::move(request.payload), id, false, kind};
        }
    }
    tx.native_requests.clear();
}

void apply_bytes(RuntimeCore& rt, el_tx::Tx& tx) {
    const std::uint8_t glyph = std::exchange(tx.glyph_mode_request, el_tx::NO_REQUEST);
    // Asking for the mode already in use changes nothing and so causes no rebuild.
    if (glyph != el_tx::NO_REQUEST && glyph != rt.records.glyph_mode) {
        rt.records.glyph_mode = glyph;
        // The text system's glyph flags follow the mode once its glyph cache keys on them.
        rt.state_changed = true;
    }
    if (tx.font_families) {
        // Choosing the families and refreshing the texts come with the font code.
        tx.font_families.reset();
    }
    const std::uint8_t srgb = std::exchange(tx.srgb_request, el_tx::NO_REQUEST);
    if (srgb != el_tx::NO_REQUEST && srgb != rt.records.srgb) {
        rt.records.srgb = srgb;
        rt.state_changed = true;
    }
    if (std::exchange(tx.blur, false)) {
        if (rt.focus.key) {
            // Saved before the focus is dropped, and only when something had it, so a blur with no
            // focus keeps the older `previous`.
            rt.focus.previous = rt.focus.key;
            focus::set_focus(rt, std::nullopt, rt.focus.visible);
            rt.state_changed = true;
        }
        rt.focus.last.reset();
    }
    // Focus moves wait for the tree the same step builds: the element they name may be new.
    for (el_tx::FocusMove& move : tx.focus_moves) {
        // Copied here and moved on the next line; the other way round would queue an empty key.
        // The reveal stays in the context for the scroll phase.
        rt.focus.requests.push_back(move.key);
        tx.reveals.push_back(std::move(move.key));
    }
    tx.focus_moves.clear();
    if (tx.title) {
        rt.records.title.set(*tx.title);
        tx.title.reset();
    }
}

// Merges into the pending request instead of replacing it. After a request for 800 by 600, a
// KeepSize request that centres leaves 800 by 600 pending, now centred. Centring is only ever
// added here, never taken back.
void apply_frame_request(RuntimeCore& rt, el_tx::Tx& tx) {
    if (!tx.frame_request)
        return;
    const el_tx::FrameRequest req = *tx.frame_request;
    tx.frame_request.reset();
    WindowFrameRequest& pending = rt.records.frame_request;
    const bool animated = req.animate && !tx.skip_animation && !rt.options.reduced_motion;
    if (req.kind != el_tx::FrameKind::KeepSize) {
        pending.kind = req.kind;
        pending.width = static_cast<float>(req.width);
        pending.height = static_cast<float>(req.height);
        pending.animate = animated ? 1 : 0;
        // An animated request without a spring gets 0.3 and no bounce; a spring of (0.5, 0.2)
        // gives 0.5 and 0.2. Without animation both are 0, while animate_request still records
        // what was asked.
        pending.duration = animated ? (tx.layout_spring ? tx.layout_spring->first : 0.3f) : 0.0f;
        pending.bounce = animated && tx.layout_spring ? tx.layout_spring->second : 0.0f;
        pending.animate_request = req.animate ? 1 : 0;
    } else if (pending.kind == el_tx::FrameKind::None) {
        pending.kind = el_tx::FrameKind::KeepSize; // with no size
    }
    pending.center = static_cast<std::uint8_t>(pending.center | (req.center ? 1 : 0));
}

} // namespace

// Mark offsets come from the parsed HTML but are applied to `plain`, so each is checked against
// it. With 5 bytes of plain text, a mark from 3 to 7 is dropped and the others are kept in order.
std::vector<Pill> pills_on(std::string_view plain, std::string_view html) {
    std::vector<Pill> out;
    const edit::TextEdit model = edit::html_import::parse_html(html);
    for (const auto& m : model.marks) {
        if (m.kind != edit::model::MarkKind::Pill || m.value.empty())
            continue;
        // The range tests come first: they keep `end - start` from wrapping and the substr below
        // inside the text.
        if (m.start > m.end || m.end > plain.size() || !on_boundary(plain, m.start) ||
            !on_boundary(plain, m.end))
            continue;
        if (plain.substr(m.start, m.end - m.start).find('\n') != std::string_view::npos)
            continue;
        out.push_back({m.start, m.end, m.value});
    }
    return out;
}

void apply_requests(RuntimeCore& rt, el_tx::Tx& tx) {
    answer_element_queries(rt, tx);
    apply_window_request(rt, tx);
    if (!tx.playground_requests.empty()) {
        // Set even when no playground is open; apply_frame_request reads it at the end of this
        // call.
        tx.skip_animation = true;
        if (rt.playground) {
            for (auto& r : tx.playground_requests)
                rt.playground_requests.push_back(std::move(r));
            rt.state_changed = true;
        }
        tx.playground_requests.clear();
    }
    if (!tx.urls.empty()) {
        auto urls = std::move(tx.urls);
        tx.urls.clear();
        open_queued_urls(rt, urls);
    }
    apply_clipboard(rt, tx);
    apply_popups(rt, tx);
    apply_dialogs(rt, tx);
    apply_bytes(rt, tx);
    apply_frame_request(rt, tx);
}

// A link that fails to open is printed and the rest still go ahead. The list is empty afterwards
// either way.
void open_queued_urls(RuntimeCore& rt, std::vector<el_tx::UrlRequest>& urls) {
    for (auto& u : urls) {
        if (rt.records.may_open_urls) {
            if (auto e = open_url::open(u.url))
                std::fprintf(stderr, "quarn: open_url(%s): %s\n", u.url.c_str(), e->message().c_str());
        } else {
            rt.records.opened_urls.push_back(std::move(u.url));
        }
    }
    urls.clear();
}

// Clears the runtime's own lists; reveals still held in a handler context are not touched.
void clear_frame_lists(RuntimeCore& rt) {
    rt.scroll.holds.clear();
    rt.scroll.reveals.clear();
}

} // namespace quarn::runtime
