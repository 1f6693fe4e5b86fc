// Prints the events of a script, one JSON object a line with sorted keys, so a golden file
// shows every field the reader produced.

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/utf8.hpp"
#include "quarn/quarn/tooling/script.hpp"

using namespace quarn::tooling;
using json::number_text;
using json::quoted;

namespace {

// Collects the members of one JSON object. Values are kept as finished JSON text, so a nested
// object goes in through add as the string its own text() returned.
struct Obj {
    std::vector<std::pair<std::string, std::string>> members;
    // Puts v in unchanged, so it must already be valid JSON; plain strings go through str, which
    // quotes them. Returning *this lets calls be chained on a temporary, which lives until text()
    // has made its copy.
    Obj& add(std::string k, std::string v) {
        members.emplace_back(std::move(k), std::move(v));
        return *this;
    }
    Obj& num(std::string k, double v) { return add(std::move(k), number_text(v)); }
    // Prints integers without a point: 2 stays 2, where num would write 2.0.
    Obj& whole(std::string k, std::uint64_t v) { return add(std::move(k), std::to_string(v)); }
    Obj& str(std::string k, std::string_view v) { return add(std::move(k), quoted(v)); }
    Obj& flag(std::string k, bool v) { return add(std::move(k), v ? "true" : "false"); }
    std::string text() {
        // Sorting here makes the output independent of the order of the add calls: y then x still
        // prints {"x":1.0,"y":2.0}.
        std::sort(members.begin(), members.end());
        std::string s = "{";
        for (std::size_t i = 0; i < members.size(); ++i)
            s += (i ? "," : "") + quoted(members[i].first) + ":" + members[i].second;
        return s + "}";
    }
};

// Keeps a missing string, null, apart from an empty one, "".
std::string opt(const std::optional<std::string>& v) { return v ? quoted(*v) : "null"; }

std::string target(const EvTarget& t) {
    if (auto p = std::get_if<ev::Point>(&t))
        return Obj().num("x", p->x).num("y", p->y).text();
    if (auto k = std::get_if<ev::Key>(&t))
        return Obj().str("key", k->key).text();
    // The remaining alternative. std::get throws if the target holds something else, so a new kind
    // of target needs its own branch above.
    auto o = std::get<ev::PressOffset>(t);
    return Obj().num("dx", o.dx).num("dy", o.dy).text();
}

std::string mods(const Modifiers& m) {
    return Obj()
        .flag("alt", m.alt())
        .flag("cmd", m.command())
        .flag("ctrl", m.control())
        .flag("logo", m.logo())
        .flag("shift", m.shift())
        .text();
}

// An event without a physical key prints null rather than an object of defaults.
std::string physical(const PhysicalKey& p) {
    if (!p)
        return "null";
    return Obj()
        .whole("code", p->code)
        .add("mods", mods(p->mods))
        .flag("pressed", p->pressed)
        .flag("repeat", p->repeat)
        .text();
}

std::string key(const LogicalKey& k) {
    // Indexed by the enum's value, so the names must stay in the order of LogicalKey::Kind.
    static const char* kinds[] = {"named", "function", "context-menu", "char", "text"};
    Obj o;
    o.str("kind", kinds[int(k.kind)]);
    // A function key carries a number, a context-menu key nothing more, and the other kinds their
    // text.
    if (k.kind == LogicalKey::Kind::Function)
        o.whole("number", k.function);
    else if (k.kind != LogicalKey::Kind::ContextMenu)
        o.str("text", k.text);
    return o.text();
}

std::string phase(GesturePhase p) {
    // Also indexed by value; the order must match GesturePhase.
    static const char* names[] = {"began", "moved", "ended"};
    return quoted(names[int(p)]);
}

// Makes one event's output line. Kind, time and target come first, then the visitor adds the
// fields of the kind held. A kind that matches no branch prints just those three.
std::string line(const Ev& e) {
    Obj o;
    // KIND_NAMES is looked up by the variant's index, so the table and the variant's alternatives
    // must keep the same order.
    o.str("kind", KIND_NAMES[e.kind.index()]).num("t", e.time).add("target", target(e.target));
    std::visit(
        [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            using namespace kind;
            if constexpr (std::is_same_v<K, Mark>)
                o.str("name", k.name);
            else if constexpr (std::is_same_v<K, Focus>)
                o.flag("focused", k.focused);
            else if constexpr (std::is_same_v<K, Menu>)
                o.str("id", k.id);
            else if constexpr (std::is_same_v<K, PopupAnswer>)
                o.add("id", opt(k.id));
            else if constexpr (std::is_same_v<K, FileDialogAnswer>)
                o.add("path", opt(k.path));
            else if constexpr (std::is_same_v<K, Physical>)
                o.add("physical", physical(k.key));
            else if constexpr (std::is_same_v<K, Chord>)
                o.whole("code", k.chord.raw_key()).whole("mods", k.chord.raw_mods());
            else if constexpr (std::is_same_v<K, KeyPress>)
                o.add("key", key(k.key)).add("mods", mods(k.mods)).flag("repeat", k.repeat);
            else if constexpr (std::is_same_v<K, KeyWithCode>) {
                std::string base = "null";
                if (k.base) {
                    // Drops the "null" placeholder before the code point is appended as UTF-8;
                    // otherwise the result would start with that word.
                    base.clear();
                    // Lookup of a name before :: skips variables, so base::utf8 finds the
                    // namespace although the local string is also called base.
                    base::utf8::append(base, *k.base);
                    base = quoted(base);
                }
                o.add("key", key(k.key)).add("mods", mods(k.mods)).flag("repeat", k.repeat);
                o.add("physical", physical(k.physical)).add("base", base);
            } else if constexpr (std::is_same_v<K, Paste>) {
                // content must not be null here. Of an image, the width and height are printed and
                // not its bytes, which keeps the line short.
                const PasteContent& c = *k.content;
                std::string image = "null";
                if (c.image)
                    image = Obj().whole("width", c.image->width).whole("height", c.image->height).text();
                o.str("text", c.text).add("html", opt(c.html)).add("rtf", opt(c.rtf)).add("image", image);
            } else if constexpr (std::is_same_v<K, ScrollStep>)
                o.num("dx", k.dx).num("dy", k.dy);
            else if constexpr (std::is_same_v<K, Fling>)
                o.num("vx", k.vx).num("vy", k.vy);
            else if constexpr (std::is_same_v<K, FileDrag>) {
                static const char* phases[] = {"hover", "drop", "leave"};
                // Paths keep the script's order, as sorting applies to an object's members and not
                // to arrays.
                std::string paths = "[";
                for (std::size_t i = 0; i < k.paths.size(); ++i)
                    paths += (i ? "," : "") + quoted(k.paths[i]);
                o.str("phase", phases[int(k.phase)]).add("paths", paths + "]");
            } else if constexpr (std::is_same_v<K, Wheel>)
                o.num("dx", k.dx)
                    .num("dy", k.dy)
                    .add("phase", phase(k.phase))
                    .add("mods", mods(k.mods))
                    .flag("precise", k.precise);
            else if constexpr (std::is_same_v<K, Magnify>)
                o.num("delta", k.delta).add("phase", phase(k.phase));
            else if constexpr (std::is_same_v<K, Rotate>)
                o.num("degrees", k.degrees).add("phase", phase(k.phase));
            else if constexpr (std::is_same_v<K, OtherPress> || std::is_same_v<K, OtherRelease>)
                o.whole("button", k.button);
            else if constexpr (std::is_same_v<K, KeyRelease>)
                o.add("key", key(k.key)).add("mods", mods(k.mods));
            else if constexpr (std::is_same_v<K, ResizeStep>)
                o.num("dw", k.dw).num("dh", k.dh);
        },
        e.kind);
    return o.text();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quarn-script-probe SCRIPT.json\n");
        return 2;
    }
    args::Args a;
    // Sets the path as the --script option would, so the probe goes through the same read_script,
    // load_script and parse_events steps as a real run. A broken script ends the process inside
    // them with status 2, before a line is printed.
    a.script = argv[1];
    auto doc = read_script(a);
    // doc holds a document because a.script was set; read_script returns an empty one when the
    // option is missing.
    auto events = script::parse_events(load_script(*doc));
    for (const Ev& e : events)
        std::printf("%s\n", line(e).c_str());
}
