// The keyboard's hot paths in a large window: an arrow key moving the focus inside a group of
// a thousand items among twenty thousand nodes, from the window's entry call to the context the
// frame merges; a typed character and a Backspace reaching a focused field, beside the same
// two keys given to a lone editor; and a hundred unchanged layout reads answered over twenty
// thousand nodes.
//
// Aims (one core): the arrow 150 µs; a typed character 50 µs beyond the editor's own work; the
// hundred reads 50 µs.
// This machine (one core, `taskset -c 5`, load about 20, median of 3, CPU time): the arrow
// 111 µs (256 µs the same evening while the focus change walked every node to tell the text
// inputs; 222 µs before that, when the group's members were looked for in the whole tree); the
// two keys into the field 4.42 µs against 2.02 µs for the lone editor, so about 1.2 µs a key
// beyond it; the hundred reads 14.4 µs (the last two were 1.87, 0.75 and 6.0 µs on a quieter
// machine).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "quarn/quarn/el/key_handlers.hpp"
#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"
#include "quarn/quarn/runtime/hit/layout_read.hpp"
#include "quarn/quarn/runtime/keyboard/keys.hpp"

namespace bench_keys {
struct Desk {
    quarn::edit::TextEdit field{"a line of text to type into"};
};
} // namespace bench_keys

template class quarn::runtime::Runtime<bench_keys::Desk>;

namespace {

using bench_keys::Desk;
using quarn::keys::Key;
using quarn::keys::KeyEvent;
using quarn::keys::KeyKind;
using quarn::runtime::RuntimeCore;
namespace el = quarn::el;
namespace keys = quarn::runtime::keys;

constexpr int NODES = 20'000;

// A field, a focus group of a thousand items, and plain cells in rows of a hundred up to
// twenty thousand nodes.
el::El desk(const Desk& d) {
    std::vector<el::El> kids;
    kids.push_back(
        el::bind_edit<Desk>(el::text_input(d.field, {}).key("field").width(400).height(20).single_line(),
                            [](Desk& s) -> quarn::edit::TextEdit& { return s.field; }));
    std::vector<el::El> items;
    for (int i = 0; i < 1'000; ++i)
        items.push_back(el::el().key("i" + std::to_string(i)).width(4).height(4).focusable(true));
    kids.push_back(el::row().key("group").focus_group().children(std::move(items)));
    const int rows = (NODES - 1'000) / 101;
    for (int r = 0; r < rows; ++r) {
        std::vector<el::El> cells;
        for (int c = 0; c < 100; ++c)
            cells.push_back(el::el().key("c" + std::to_string(r * 100 + c)).width(4).height(4));
        kids.push_back(el::row().key("r" + std::to_string(r)).children(std::move(cells)));
    }
    return el::col().key("root").children(std::move(kids));
}

std::unique_ptr<quarn::runtime::Runtime<Desk>> make_desk() {
    auto rt = quarn::runtime::Runtime<Desk>::make(
        Desk{}, [](const Desk& d, quarn::runtime::cx::Cx&) { return desk(d); }, 1000, 1000, 1.0f);
    rt->frame(0);
    return rt;
}

// Every queued key action through the dispatch the frame runs, into one context.
void drain(RuntimeCore& core, quarn::el_tx::Tx& cx) {
    for (auto& e : core.actions.take()) {
        if (auto* input = std::get_if<quarn::runtime::action::KeyInput>(&e.action))
            keys::dispatch_key_input(core, std::move(*input), cx);
        else if (auto* press = std::get_if<quarn::runtime::action::KeyPress>(&e.action))
            keys::dispatch_key_press(core, std::move(press->event), press->repeat != 0, cx);
    }
}

void BM_ArrowInAThousandItemGroupAmongTwentyThousandNodes(benchmark::State& state) {
    auto rt = make_desk();
    RuntimeCore& core = rt->core();
    state.counters["nodes"] = double(core.nodes.size());
    quarn::runtime::focus::set_focus(core, "root/group/i0", true);
    for (auto _ : state) {
        quarn::el_tx::Tx cx;
        keys::key_down_with_modifiers(core,
                                      keys::ModifierChange::key({}, true, false, keys::Code::ArrowRight),
                                      KeyEvent(Key::named(KeyKind::Right), {}), keys::NO_CHARACTER);
        quarn::el_tx::Tx action;
        drain(core, action);
        quarn::action::merge(cx, std::move(action));
        benchmark::DoNotOptimize(cx);
    }
}
BENCHMARK(BM_ArrowInAThousandItemGroupAmongTwentyThousandNodes)->Unit(benchmark::kMicrosecond);

// A character and a Backspace, so the field's text stays the same from round to round.
void BM_TypedCharacterIntoAFocusedFieldAmongTwentyThousandNodes(benchmark::State& state) {
    auto rt = make_desk();
    RuntimeCore& core = rt->core();
    quarn::runtime::focus::set_focus(core, "root/field", true);
    for (auto _ : state) {
        quarn::el_tx::Tx cx;
        keys::key_down(core, KeyEvent(Key::text("x"), {}));
        keys::key_down(core, KeyEvent(Key::named(KeyKind::Backspace), {}));
        drain(core, cx);
        benchmark::DoNotOptimize(cx);
    }
}
BENCHMARK(BM_TypedCharacterIntoAFocusedFieldAmongTwentyThousandNodes)->Unit(benchmark::kMicrosecond);

void BM_TheSameTwoKeysGivenToALoneEditor(benchmark::State& state) {
    quarn::edit::TextEdit edit("a line of text to type into");
    edit.line_mode = quarn::edit::model::LineMode::SingleLine;
    for (auto _ : state) {
        benchmark::DoNotOptimize(edit.key(KeyEvent(Key::text("x"), {}), nullptr));
        benchmark::DoNotOptimize(edit.key(KeyEvent(Key::named(KeyKind::Backspace), {}), nullptr));
    }
}
BENCHMARK(BM_TheSameTwoKeysGivenToALoneEditor)->Unit(benchmark::kMicrosecond);

void BM_AHundredUnchangedReadsOverTwentyThousandNodes(benchmark::State& state) {
    auto rt = make_desk();
    RuntimeCore& core = rt->core();
    std::vector<quarn::runtime::layout_read::LayoutRead> reads;
    for (int i = 0; i < 100; ++i)
        reads.push_back({"c" + std::to_string(i * 181), quarn::runtime::layout_read::Read::rect()});
    quarn::runtime::layout_read::answer_layout_reads(core, reads, std::nullopt, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            quarn::runtime::layout_read::answer_layout_reads(core, reads, std::nullopt, false));
}
BENCHMARK(BM_AHundredUnchangedReadsOverTwentyThousandNodes)->Unit(benchmark::kMicrosecond);

} // namespace
