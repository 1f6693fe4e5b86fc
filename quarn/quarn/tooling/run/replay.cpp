/*
 * Feeds one script event at a time into the runtime's adapter, in the order the caller applies
 * them. A target is first turned into a window point, then the event's kind picks the adapter
 * call. The pointer's last point is kept between events, so the result of one can depend on those
 * before it. Kinds with no entry here end the run instead of being skipped.
 */
#include "quarn/quarn/tooling/run/replay.hpp"

#include <string>
#include <type_traits>

#include "quarn/quarn/runtime/hit/links.hpp"
#include "quarn/quarn/tooling/args.hpp"

namespace quarn::tooling {

std::array<float, 2> Replay::point_of(const EvTarget& target) {
    if (const auto* p = std::get_if<ev::Point>(&target))
        return {p->x, p->y};
    if (const auto* o = std::get_if<ev::PressOffset>(&target))
        return {pointer[0] + o->dx, pointer[1] + o->dy};
    // The last alternative of the target; std::get would throw if the variant held anything else.
    const std::string& key = std::get<ev::Key>(target).key;
    // Looked up when the event is applied, not when the script is read, so earlier events may have
    // moved or created the element.
    const auto at = runtime::links::link_probe(rt, key);
    if (!at)
        args::die("script: no element with key " + key);
    return *at;
}

void Replay::apply(const Ev& e) {
    std::visit(
        [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            // The empty branches matter: without them a mark or a key release would reach the last
            // branch and end the run.
            if constexpr (std::is_same_v<K, kind::Mark>) {
            } else if constexpr (std::is_same_v<K, kind::Focus>) {
                adapter.set_window_active(k.focused);
            } else if constexpr (std::is_same_v<K, kind::PointerMove>) {
                // Stored before the call, since a zero offset, as on a tap's release, resolves to
                // this point.
                pointer = point_of(e.target);
                adapter.pointer_moved(pointer[0], pointer[1]);
            } else if constexpr (std::is_same_v<K, kind::PrimaryPress> ||
                                 std::is_same_v<K, kind::PrimaryRelease> ||
                                 std::is_same_v<K, kind::SecondaryPress> ||
                                 std::is_same_v<K, kind::SecondaryRelease>) {
                pointer = point_of(e.target);
                // A script's "secondary-down" or "up" brings no move of its own, so the pointer is
                // brought to the point before the button changes.
                adapter.pointer_moved(pointer[0], pointer[1]);
                if constexpr (std::is_same_v<K, kind::PrimaryPress>)
                    adapter.primary_down(pointer[0], pointer[1]);
                else if constexpr (std::is_same_v<K, kind::PrimaryRelease>)
                    adapter.primary_up(pointer[0], pointer[1]);
                else if constexpr (std::is_same_v<K, kind::SecondaryPress>)
                    adapter.secondary_down(pointer[0], pointer[1]);
                else
                    adapter.secondary_up(pointer[0], pointer[1]);
            } else if constexpr (std::is_same_v<K, kind::ScrollStep>) {
                pointer = point_of(e.target);
                adapter.pointer_moved(pointer[0], pointer[1]);
                // A scroll step goes in as a wheel event that is marked precise.
                adapter.wheel(k.dx, k.dy, true, 1);
            } else if constexpr (std::is_same_v<K, kind::Wheel>) {
                adapter.wheel(k.dx, k.dy, k.precise, std::uint8_t(k.phase));
            } else if constexpr (std::is_same_v<K, kind::KeyPress>) {
                if (k.key.kind != LogicalKey::Kind::Char && k.key.kind != LogicalKey::Kind::Text)
                    args::die("script: only typed text is replayed in this build");
                adapter.text(k.key.text);
            } else if constexpr (std::is_same_v<K, kind::KeyRelease>) {
            } else if constexpr (std::is_same_v<K, kind::FileDialogAnswer>) {
                // An answer without a path is a cancel, passed on as nullopt; a chosen file goes
                // in as a list of one.
                if (k.path)
                    adapter.answer_dialog(std::vector<std::string>{*k.path});
                else
                    adapter.answer_dialog(std::nullopt);
            } else {
                // The number is the kind's position in the variant, so it changes when the
                // alternatives are reordered.
                args::die("script: an event of kind " + std::to_string(e.kind.index()) +
                          " is not replayed in this build");
            }
        },
        e.kind);
}

} // namespace quarn::tooling
