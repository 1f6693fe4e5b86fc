/*
 * Fills handler contexts with requests and folds one context into another. `Tx::fresh` starts a
 * context, its methods queue requests in it without carrying them out, and `merge` adds a later
 * context to an earlier one. The order of merging matters: lists keep it, and a later optional
 * value replaces an earlier one. Frame and window requests follow their own precedence instead.
 */
#include "quarn/quarn/el/el_tx.hpp"

#include <algorithm>
#include <iterator>
#include <ostream>

namespace quarn::el_tx {

std::ostream& operator<<(std::ostream& out, FrameKind kind) {
    switch (kind) {
    case FrameKind::KeepSize:
        return out << "keep size";
    case FrameKind::Resize:
        return out << "resize";
    case FrameKind::None:
        return out << "none";
    }
    // Reached by a value outside the enumerators: 7 prints as "frame kind 7".
    return out << "frame kind " << int(kind);
}

Tx Tx::fresh(Delay time, Availability available, bool with_pair_lists) {
    Tx tx;
    tx.event_time = time;
    tx.available = available;
    // An engaged but empty pair marks that the runtime serves this state; otherwise it stays
    // unset.
    if (with_pair_lists)
        tx.pair_lists.emplace();
    return tx;
}

const std::shared_ptr<const void>& Tx::selection_content() {
    if (!selection_built && selection_source)
        selection_read = selection_source->build();
    // Set even when there was no source or it built null, so an empty result is remembered too and
    // a source set later is not asked.
    selection_built = true;
    return selection_read;
}

void Tx::close_window() {
    // Request 1 outranks close, so it stays; none (2) becomes close (0). `merge` keeps the same
    // ranking.
    if (window_request != 1)
        window_request = WINDOW_CLOSE;
}

std::optional<open_url::OpenUrlError> Tx::open_url(std::string_view link) {
    LinkCheck checked = check_link(link);
    if (checked.error)
        return checked.error;
    // What is queued is the link as `check_link` returned it, not the caller's text.
    urls.push_back({std::move(checked.link), 0});
    return std::nullopt;
}

void Tx::copy_rich(ClipboardWrite write) {
    // A copy made here is never timed, so a later `clear_copy` leaves it in place: `merge` drops
    // only a copy with a delay.
    write.delay.reset();
    write.handle.reset();
    clipboard = std::move(write);
}

void Tx::copy(std::string_view text) {
    ClipboardWrite write;
    write.text.assign(text);
    // The whole record is replaced, so HTML, image, files or delay of an earlier copy don't linger
    // beside the new text.
    clipboard = std::move(write);
}

void Tx::popup_menu(popup_menu::PopupMenu menu, std::string_view anchor) {
    popup_menu(std::move(menu), popup_menu::PopupAnchor::from(anchor), nullptr);
}

void Tx::popup_menu(popup_menu::PopupMenu menu, popup_menu::PopupAnchor anchor, popup_menu::Pick on_pick) {
    popup_menus.push_back(base::make_rc<popup_menu::Request>(
        popup_menu::Request{std::move(menu), std::move(anchor), nullptr, std::move(on_pick)}));
}

void Tx::native_request(std::shared_ptr<const void> payload, ::quarn::file_dialog::Kind kind,
                        NativeCompletion completion) {
    native_requests.push_back(
        base::make_rc<NativeRequest>(NativeRequest{std::move(payload), kind, std::move(completion)}));
}

} // namespace quarn::el_tx

namespace quarn::action {

namespace {

template <class T>
void append(std::vector<T>& into, std::vector<T>& from) {
    // An empty target takes over the whole buffer. Otherwise the elements are moved to the end one
    // by one, and `from` keeps its length with moved-from elements, so it must not be read as a
    // list of requests afterwards.
    if (into.empty()) {
        into = std::move(from);
        return;
    }
    into.insert(into.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

template <class T>
void replace(std::optional<T>& into, std::optional<T>& from) {
    // An unset `from` leaves the earlier value alone. A set one stays engaged after the move,
    // holding a moved-from value.
    if (from)
        into = std::move(from);
}

void replace_byte(std::uint8_t& into, std::uint8_t from) {
    // `NO_REQUEST` is 2, so 0 counts as a real request: 1 followed by 0 gives 0, 1 followed by 2
    // stays 1.
    if (from != el_tx::NO_REQUEST)
        into = from;
}

} // namespace

// A resize outranks keeping the size: a later `KeepSize` keeps what an earlier request asked,
// and a first one comes without animation. Centring accumulates.
void merge_frame_request(std::optional<el_tx::FrameRequest>& into, std::optional<el_tx::FrameRequest>& from) {
    if (!from)
        return;
    // The first request is copied whole, centring included; only the animation is dropped when it
    // keeps the size.
    if (!into) {
        into = *from;
        if (from->kind == el_tx::FrameKind::KeepSize)
            into->animate = false;
    } else {
        // A later resize takes over size and animation together. For example, 800 by 600 followed
        // by a centring `KeepSize` stays 800 by 600 and is centred; a resize to 500 by 400 after
        // that changes the size and still centres.
        if (from->kind == el_tx::FrameKind::Resize) {
            into->kind = el_tx::FrameKind::Resize;
            into->width = from->width;
            into->height = from->height;
            into->animate = from->animate;
        }
        into->center = into->center || from->center;
    }
    from.reset();
}

// `into` must hold the earlier requests and `from` the later ones. The context values of `into`,
// such as its event time, key and availability, are left as they were.
void merge(el_tx::Tx& into, el_tx::Tx&& from) {
    append(into.tasks, from.tasks);
    append(into.element_queries, from.element_queries);
    append(into.flights, from.flights);
    append(into.travels, from.travels);
    append(into.awaited, from.awaited);
    append(into.focus_moves, from.focus_moves);
    append(into.scroll_to_end, from.scroll_to_end);
    append(into.page_scroll, from.page_scroll);
    append(into.scroll_to, from.scroll_to);
    append(into.reveals, from.reveals);
    append(into.timers, from.timers);
    append(into.urls, from.urls);
    append(into.popup_menus, from.popup_menus);
    append(into.native_requests, from.native_requests);
    append(into.clipboard_reads, from.clipboard_reads);
    append(into.playground_requests, from.playground_requests);
    append(into.keyed_changes, from.keyed_changes);
    append(into.kept_texts, from.kept_texts);
    append(into.keep_in_place, from.keep_in_place);
    append(into.text_extents, from.text_extents);
    // The pair is created even when both lists in `from` are empty, because its presence carries
    // meaning of its own.
    if (from.pair_lists) {
        if (!into.pair_lists)
            into.pair_lists.emplace();
        append(into.pair_lists->first, from.pair_lists->first);
        append(into.pair_lists->second, from.pair_lists->second);
    }

    // Clearing the copy drops a timed copy queued earlier, before a later copy is taken over.
    if (from.clear_copy && into.clipboard && into.clipboard->delay)
        into.clipboard.reset();
    // A copy in `from` is taken even when `from` also asks for clearing, so clearing and then
    // copying in one batch leaves the new copy. An earlier copy without a delay survives a clear
    // that brings no copy.
    replace(into.clipboard, from.clipboard);
    replace(into.title, from.title);
    if (from.trace) {
        if (!into.trace)
            into.trace.emplace();
        append(into.trace->lines, from.trace->lines);
        append(into.trace->records, from.trace->records);
    }
    replace(into.font_families, from.font_families);
    // The silent flag belongs to the request it came with: a later request replaces both.
    if (from.select_request)
        into.select_silent = from.select_silent;
    else
        into.select_silent |= from.select_silent;
    // The key, range and companion byte move as one record, so a request never mixes parts of two.
    replace(into.select_request, from.select_request);
    merge_frame_request(into.frame_request, from.frame_request);
    replace(into.layout_spring, from.layout_spring);
    replace_byte(into.srgb_request, from.srgb_request);
    replace_byte(into.glyph_mode_request, from.glyph_mode_request);

    // Flags can only be raised by a merge: once one context sets a flag, a later one can't take it
    // back.
    into.changed |= from.changed;
    into.paste |= from.paste;
    into.skip_animation |= from.skip_animation;
    into.reset |= from.reset;
    into.no_layout_motion |= from.no_layout_motion;
    into.frame_tracks_only |= from.frame_tracks_only;
    into.refresh_focus_text |= from.refresh_focus_text;
    into.clear_copy |= from.clear_copy;
    into.redraw |= from.redraw;
    into.blur |= from.blur;
    into.state_changed |= from.state_changed;
    into.menu_window_command |= from.menu_window_command;

    // None is lowest; otherwise the larger request wins, so 1 outranks close.
    if (from.window_request != el_tx::WINDOW_NONE &&
        (into.window_request == el_tx::WINDOW_NONE || from.window_request >= into.window_request))
        into.window_request = from.window_request;

    // The other context's own values go with it.
    from.selection_source.reset();
    // Resetting the built flag along with the content keeps the emptied context from passing off
    // null as a finished read.
    from.selection_read.reset();
    from.selection_built = false;
    from.focus_target.reset();
    from.shortcut_text.reset();
}

} // namespace quarn::action
