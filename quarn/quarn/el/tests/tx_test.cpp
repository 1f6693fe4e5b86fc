/*
 * Pins down which links a context accepts and queues, and how one context is merged into another.
 * The link table runs its inputs through open_url on fresh contexts and checks either the queued
 * address or the error's kind and text. The merge tests fill contexts by hand or through their
 * methods, move the second into action::merge and check the first, which holds the result. Between
 * them they cover lists that append, values where the later one wins, requests with a ranking of
 * their own, and values that stay with the receiving context. The tests share no state.
 */
#include "quarn/quarn/el/el_tx.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace quarn::el_tx {
namespace {

using Kind = open_url::OpenUrlError::Kind;

TEST(LinkCheck, Table) {
    // A row with only an input and nullopt expects the general refusal, since kind and message
    // default to it; rows for empty links and unsupported schemes name their own. Accepted rows
    // never look at these two.
    struct Case {
        std::string_view in;
        std::optional<std::string_view> queued; // none: refused
        Kind kind = Kind::Invalid;
        std::string_view message = "not a valid link";
    };
    // 20 characters of prefix and 8200 of path make 8220. They are all plain characters in a
    // well-formed link, which leaves the length as the ground for refusal.
    const std::string too_long = "https://example.org/" + std::string(8200, 'a');
    // Whitespace at the ends, U+00A0 and U+3000 included, is stripped first, so three spaces count
    // as an empty link, while U+00A0 inside a link is refused. The scheme is lowered in the queued
    // link and in the error text, but host and path keep their case. Ports run to 65535, and
    // leading zeros stay as typed. One row gives its length, 11, because its bytes include a NUL,
    // where a view made from the bare literal would end.
    const Case cases[] = {
        {"https://example.org/a?b#c", "https://example.org/a?b#c"},
        {"  https://example.org  ", "https://example.org"},
        {"\u00a0https://example.org\u3000", "https://example.org"},
        {"HTTPS://Example.org/Path", "https://Example.org/Path"},
        {"Http://x", "http://x"},
        {"mailto:someone@example.org", "mailto:someone@example.org"},
        {"", std::nullopt, Kind::Empty, "empty link"},
        {"   ", std::nullopt, Kind::Empty, "empty link"},
        {too_long, std::nullopt},
        {"sftp://host/file", std::nullopt, Kind::UnsupportedScheme,
         "links with the sftp: scheme can't be opened"},
        {"webs://host", std::nullopt, Kind::UnsupportedScheme, "links with the webs: scheme can't be opened"},
        {"FTP://host", std::nullopt, Kind::UnsupportedScheme, "links with the ftp: scheme can't be opened"},
        {"javascript:alert(1)", std::nullopt, Kind::UnsupportedScheme,
         "links with the javascript: scheme can't be opened"},
        {"mailto:", std::nullopt},
        {"mailto://x", std::nullopt},
        {"mailto:a[1]", std::nullopt},
        {"https://exa mple.org", std::nullopt},
        {"https://example.org/\x01", std::nullopt},
        {"https://example.org/\u0085x", std::nullopt},
        {"https://example.org/\u2003x", std::nullopt},
        {"https://example.org/\u00a0x", std::nullopt},
        {"https://example.org/a|b", std::nullopt},
        {std::string_view("mailto:a\xeb\x00\xeb", 11), std::nullopt},
        {"https://example.org/\xff", std::nullopt},
        {"https://example.org/<", std::nullopt},
        {"https://example.org/%zz", std::nullopt},
        {"https://example.org/%4", std::nullopt},
        {"https://example.org/%00", std::nullopt},
        {"https://example.org/%20ok", "https://example.org/%20ok"},
        {"no-scheme", std::nullopt},
        {":nothing", std::nullopt},
        {"1http://x", std::nullopt},
        {"ht_tp://x", std::nullopt},
        {"https:example.org", std::nullopt},
        // Hosts.
        {"https://user@example.org", "https://user@example.org"},
        {"https://@example.org", std::nullopt},
        {"https://a@b@example.org", std::nullopt},
        {"https://[::1]:8080/path", "https://[::1]:8080/path"},
        {"https://[::1]", "https://[::1]"},
        {"https://[1234]", std::nullopt},
        {"https://[::1]x", std::nullopt},
        {"https://[::1", std::nullopt},
        {"https://[:]", std::nullopt},
        {"https://[.::1]", std::nullopt},
        {"https://[::g]", std::nullopt},
        {"https://example.org:", std::nullopt},
        {"https://example.org:65536", std::nullopt},
        {"https://example.org:65535", "https://example.org:65535"},
        {"https://example.org:0080", "https://example.org:0080"},
        {"https://example.org:8a", std::nullopt},
        {"https://.example.org", std::nullopt},
        {"https://example..org", std::nullopt},
        {"https://exa%41mple.org", std::nullopt},
        {"https:///path", std::nullopt},
        {"https://example.org/a[b]", std::nullopt},
        {"https://example.org?q=[1]", std::nullopt},
    };
    for (const auto& c : cases) {
        // A new context for each row, so the size check counts just this call's link.
        Tx tx;
        const auto err = tx.open_url(c.in);
        if (c.queued) {
            EXPECT_FALSE(err) << c.in << ": " << (err ? err->message() : "");
            // ASSERT leaves the whole test, because reading urls[0] from an empty list would be
            // undefined; the rows after a failing one then do not run.
            ASSERT_EQ(tx.urls.size(), 1u) << c.in;
            EXPECT_EQ(tx.urls[0].url, *c.queued) << c.in;
            EXPECT_EQ(tx.urls[0].target, 0);
        } else {
            ASSERT_TRUE(err) << c.in;
            EXPECT_EQ(err->kind, c.kind) << c.in;
            EXPECT_EQ(err->message(), c.message) << c.in;
            EXPECT_TRUE(tx.urls.empty()) << c.in;
        }
    }
}

// 1 outranks the other values from either side, 0 outranks 2, and 2 is left only where both sides
// hold it. The result does not depend on which side receives: {0, 2} and {2, 0} both give 0.
TEST(TxMerge, WindowRequests) {
    struct Case {
        std::uint8_t into, from, want;
    };
    const Case cases[] = {
        {2, 2, 2}, {0, 2, 0}, {2, 0, 0}, {1, 0, 1}, {0, 1, 1}, {2, 1, 1}, {1, 2, 1}, {0, 0, 0},
    };
    for (const auto& c : cases) {
        Tx into, from;
        into.window_request = c.into;
        from.window_request = c.from;
        action::merge(into, std::move(from));
        // A uint8_t would be streamed as a character, so both values are widened to int to be
        // readable in a failure message.
        EXPECT_EQ(into.window_request, c.want) << int(c.into) << " " << int(c.from);
    }

    // close_window keeps to the same ranking within one context: it does not lower a 1 that is
    // already there, and on a fresh context it leaves 0.
    Tx strong;
    strong.window_request = 1;
    strong.close_window();
    EXPECT_EQ(strong.window_request, 1);
    Tx none;
    none.close_window();
    EXPECT_EQ(none.window_request, 0);
}

// One merge covers the fields by kind: lists get the second context's entries at the end, title
// and layout_spring take the second's value, and flags set on the second turn on in the first.
// font_families is set on the first side alone, to show that an absent value does not wipe a
// present one.
TEST(TxMerge, ListsAppendFlagsOrValuesReplace) {
    // The last argument decides whether pair_lists is present: from has it and writes through it
    // below, while into starts without.
    Tx into = Tx::fresh({5, 6}, {true, false, false}, false);
    Tx from = Tx::fresh({7, 8}, {}, true);
    into.wake_after(1, 0);
    into.wake_after(1, 0); // two calls ask for two wake-ups
    from.wake_after(2, 500);
    into.push_focus("a");
    from.push_focus("b", 3.0f, 1);
    into.title = "old";
    from.title = "new";
    into.font_families = FontFamilies{{"Inter"}, {}};
    from.changed = true;
    // Neither side has a select request here, yet the set flag must still carry over.
    from.select_silent = true;
    from.keep_in_place.push_back("row-3");
    from.layout_spring = std::pair{0.3f, 0.1f};
    from.shortcut_text = "cmd+k";
    from.focus_target = "released";
    from.pair_lists->first.push_back("x");
    from.open_playground();
    from.popup_menu(popup_menu::PopupMenu().item("1", "One"), "anchor");
    action::merge(into, std::move(from));

    ASSERT_EQ(into.timers.size(), 3u);
    // Order counts: the receiving context's own two wake-ups keep places 0 and 1, and the merged
    // one comes third.
    EXPECT_EQ(into.timers[2], (Delay{2, 500}));
    ASSERT_EQ(into.focus_moves.size(), 2u);
    EXPECT_EQ(into.focus_moves[1].key, "b");
    // signbit tells -0.0 from 0.0, which compare equal with ==. push_focus without an offset must
    // leave the sign bit set.
    EXPECT_TRUE(std::signbit(into.focus_moves[0].offset));
    EXPECT_EQ(*into.title, "new");
    EXPECT_TRUE(into.font_families); // absent in the merged context: kept
    EXPECT_TRUE(into.changed);
    EXPECT_TRUE(into.select_silent);
    EXPECT_EQ(into.keep_in_place.size(), 1u);
    // Exact comparison of floats works because the value is carried over and not computed.
    EXPECT_EQ(into.layout_spring->first, 0.3f);
    EXPECT_FALSE(into.shortcut_text); // a context value: not carried
    EXPECT_TRUE(into.pair_lists);     // made present for the merge
    EXPECT_EQ(into.pair_lists->first.size(), 1u);
    EXPECT_EQ(into.playground_requests.size(), 1u);
    EXPECT_EQ(into.popup_menus.size(), 1u);
    EXPECT_EQ(into.event_time, (Delay{5, 6})); // context values stay this context's
    EXPECT_FALSE(into.focus_target);
    // focus_target is not handed to the receiver, and the merge leaves the source without it as
    // well.
    EXPECT_FALSE(from.focus_target);
}

TEST(TxMerge, Clipboard) {
    // A later copy replaces an earlier one.
    Tx tx;
    ClipboardWrite first;
    first.text.assign("first");
    first.delay = Delay{1, 0};
    tx.copy_rich(std::move(first));
    EXPECT_FALSE(tx.clipboard->delay); // a rich copy is stored without delay or handle
    ClipboardWrite second;
    second.text.assign("second");
    second.html = "<b>second</b>";
    tx.copy_rich(std::move(second));
    EXPECT_EQ(tx.clipboard->text.view(), "second");

    // Clearing the copy drops a timed copy even when the other side brings none.
    Tx held;
    // Filled in by hand because copy_rich drops the delay, and clear_copy removes only a copy that
    // has one.
    held.clipboard.emplace();
    held.clipboard->delay = Delay{0, 5};
    Tx flag;
    flag.clear_copy = true;
    action::merge(held, std::move(flag));
    EXPECT_FALSE(held.clipboard);
    EXPECT_TRUE(held.clear_copy);

    // A copy without time stays; the flag is still set.
    Tx untimed;
    // copy() sets no delay here, which is what spares this text from the clear below.
    untimed.copy("stays");
    Tx clear;
    clear.clear_copy = true;
    action::merge(untimed, std::move(clear));
    EXPECT_EQ(untimed.clipboard->text.view(), "stays");
    EXPECT_TRUE(untimed.clear_copy);

    // The clear comes before the same context's own copy is taken over.
    Tx timed;
    timed.clipboard.emplace();
    timed.clipboard->delay = Delay{1, 0};
    Tx clear_then_copy;
    clear_then_copy.clear_copy = true;
    clear_then_copy.copy("new");
    action::merge(timed, std::move(clear_then_copy));
    EXPECT_EQ(timed.clipboard->text.view(), "new");

    // Without the flag an undelayed copy stays when the other side has none.
    Tx kept;
    kept.copy("plain");
    action::merge(kept, Tx{});
    EXPECT_EQ(kept.clipboard->text.view(), "plain");
    EXPECT_FALSE(kept.clipboard->html);
}

// A default-built Tx is the neutral value for merge: what is set stays, and optionals absent on
// both sides stay absent instead of being created empty.
TEST(TxMerge, EmptyContextChangesNothing) {
    Tx into;
    into.title = "t";
    into.wake_after(1, 0);
    into.window_request = 1;
    action::merge(into, Tx{});
    EXPECT_EQ(into.title, "t");
    EXPECT_EQ(into.timers.size(), 1u);
    EXPECT_EQ(into.window_request, 1);
    EXPECT_FALSE(into.trace);
    EXPECT_FALSE(into.frame_request);
}

// Of 0 and 1 the larger stays, but 2 gives way to both, as the table in WindowRequests shows. Here
// the closing side goes through close_window() instead of a number set by hand.
TEST(TxMerge, WindowRequestKeepsTheLarger) {
    Tx a, b;
    a.close_window();
    b.close_window();
    action::merge(a, std::move(b));
    EXPECT_EQ(a.window_request, WINDOW_CLOSE);
    Tx one, closes;
    one.window_request = 1;
    closes.close_window();
    action::merge(one, std::move(closes));
    EXPECT_EQ(one.window_request, 1);
}

// A request is replaced as a whole, companion byte included. The context named none sits between
// the two to check that a missing request resets nothing: the key stays "row-1" and the byte stays
// 7.
TEST(TxMerge, SelectRequestTravelsWithItsCompanionByte) {
    Tx into, first, none, second;
    first.select_request = SelectRequest{SelectRequest::Kind::Key, "row-1", 0, 0, 7};
    second.select_request = SelectRequest{SelectRequest::Kind::Clear, "", 0, 0, 0};
    action::merge(into, std::move(first));
    action::merge(into, std::move(none));
    ASSERT_TRUE(into.select_request);
    EXPECT_EQ(into.select_request->key, "row-1");
    EXPECT_EQ(into.select_request->companion, 7);
    action::merge(into, std::move(second));
    EXPECT_EQ(into.select_request->kind, SelectRequest::Kind::Clear);
    EXPECT_EQ(into.select_request->companion, 0) << "the byte is replaced with the request";
}

// A request brings its own flag, set or not. Joining the flags with "or" would fail the first row,
// where a loud request follows a silent one and the result must be false. Plain copying would fail
// the third, where the second context has no request and its false must not wipe the pending true.
TEST(TxMerge, TheSilentFlagGoesWithTheRequestItCameWith) {
    struct Case {
        const char* name;
        bool first_silent, second_silent, second_has_request, silent;
    };
    const Case cases[] = {
        {"a loud request after a silent one is loud", true, false, true, false},
        {"a silent request after a loud one is silent", false, true, true, true},
        {"a context without a request keeps the pending one's flag", true, false, false, true},
    };
    for (const Case& c : cases) {
        Tx into, first, second;
        first.select_request = SelectRequest{SelectRequest::Kind::Key, "a", 0, 0, 0};
        first.select_silent = c.first_silent;
        if (c.second_has_request)
            second.select_request = SelectRequest{SelectRequest::Kind::Key, "b", 0, 0, 0};
        second.select_silent = c.second_silent;
        // The first merge puts request "a" and its flag into an empty context, so the second one
        // meets a pending request.
        action::merge(into, std::move(first));
        action::merge(into, std::move(second));
        EXPECT_EQ(into.select_silent, c.silent) << c.name;
    }
}

// The empty context in the middle checks that an absent trace does not reset the log. The last one
// has lines but no records, so the two lists must grow separately: lines end as a, b and records
// stay at r1.
TEST(TxMerge, TraceListsAppend) {
    Tx into, first, second;
    first.trace = TraceLog{{"a"}, {"r1"}};
    second.trace = TraceLog{{"b"}, {}};
    action::merge(into, std::move(first));
    action::merge(into, Tx{});
    action::merge(into, std::move(second));
    ASSERT_TRUE(into.trace);
    EXPECT_EQ(into.trace->lines, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(into.trace->records, (std::vector<std::string>{"r1"}));
}

TEST(TxMerge, FrameRequestKinds) {
    // The notes below call KEEP kind 0 and RESIZE kind 1.
    constexpr FrameKind KEEP = FrameKind::KeepSize, RESIZE = FrameKind::Resize;
    // Height gets the same number as width, which is why the last case can check height against 2.
    auto request = [](FrameKind kind, std::uint64_t width, bool animate, bool center) {
        Tx tx;
        tx.frame_request = FrameRequest{kind, width, width, animate, center};
        return tx;
    };
    // A first kind 0 is taken without its animation.
    Tx into;
    action::merge(into, request(KEEP, 5, true, false));
    EXPECT_EQ(into.frame_request->kind, KEEP);
    EXPECT_EQ(into.frame_request->width, 5u);
    // The request asked for animation, so it is the merge that drops it.
    EXPECT_FALSE(into.frame_request->animate);
    // Kind 1 after kind 0 replaces it.
    action::merge(into, request(RESIZE, 7, true, false));
    EXPECT_EQ(into.frame_request->kind, RESIZE);
    EXPECT_EQ(into.frame_request->width, 7u);
    EXPECT_TRUE(into.frame_request->animate);
    // Kind 0 after kind 1 keeps kind 1's size; centring accumulates.
    action::merge(into, request(KEEP, 8, false, true));
    EXPECT_EQ(into.frame_request->kind, RESIZE);
    // The later request came with width 8 and animate false. Neither gets through, because the
    // pending RESIZE keeps its size and its animation.
    EXPECT_EQ(into.frame_request->width, 7u);
    EXPECT_TRUE(into.frame_request->animate);
    // Centring was false until now and is the one thing taken from the later request.
    EXPECT_TRUE(into.frame_request->center);
    // A first kind 1 is taken whole.
    Tx whole;
    action::merge(whole, request(RESIZE, 2, true, true));
    EXPECT_EQ(whole.frame_request->height, 2u);
    EXPECT_TRUE(whole.frame_request->animate);
    EXPECT_TRUE(whole.frame_request->center);
}

} // namespace
} // namespace quarn::el_tx
