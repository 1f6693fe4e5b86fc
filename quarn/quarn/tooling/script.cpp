/*
 * Turns a JSON script into a list of input events in time order. read_script loads and parses the
 * file, load_script finds the elements in it, and parse_events expands each one through one and
 * typed, then sorts the result. One element can become many events, as a drag or scroll is a run
 * of small steps. The span from load_script points into the parsed document, which must outlive
 * it. A bad file, or an element without something it requires, ends the run through die.
 */
#include "quarn/quarn/tooling/script.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "base/utf8.hpp"
#include "quarn/quarn/clipboard/png_check.hpp"
#include "quarn/quarn/shortcuts/parse.hpp"
#include "quarn/quarn/tooling/num.hpp"

namespace quarn::tooling {

using args::die;

namespace {

// The parts only have to last for the call, so a temporary such as plain(dur) may be passed.
std::string cat(std::initializer_list<std::string_view> parts) {
    std::string s;
    for (auto p : parts)
        s += p;
    return s;
}

} // namespace

// None means that no script was named; a script that can't be read or parsed ends the run with its
// path in the message.
std::optional<json::Value> read_script(const args::Args& args) {
    if (!args.script)
        return std::nullopt;
    const std::string& path = *args.script;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        die(cat({path, ": ", std::strerror(errno)}));
    // The iterators stop at a read error just as they do at the end of the file, so bad() below is
    // what tells the two apart.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        die(cat({path, ": ", std::strerror(errno)}));
    // Checked ahead of the parser, so a file in another encoding gets this message and not one
    // about syntax.
    if (!base::utf8::is_valid(text))
        die(cat({path, ": stream did not contain valid UTF-8"}));
    auto doc = json::parse(text);
    if (!doc)
        die(cat({path, ": ", doc.error().message}));
    return std::move(*doc);
}

// Takes a bare array or an object with "events". An object without that member is an empty script,
// while an "events" that isn't an array ends the run, as any other top-level value does.
std::span<const json::Value> load_script(const json::Value& doc) {
    if (const json::Array* a = doc.as_array())
        return *a;
    if (doc.as_object()) {
        const json::Value* events = doc.find("events");
        if (!events)
            return {};
        if (const json::Array* a = events->as_array())
            return *a;
    }
    die("script must be an array of events or {\"events\": [...]}");
}

} // namespace quarn::tooling

namespace quarn::tooling::script {
namespace {

using namespace kind;
using shortcuts::parse::Shortcut;

// Used in place of a value that isn't an object, so that lookups find nothing and the defaults
// apply. It lives as long as the program, so references to it stay valid.
const json::Value EMPTY_OBJECT{json::Object{}};

// A value of the wrong type counts as missing: "hold": "0.2" gives the fallback, without an error.
double number_or(const json::Value& obj, std::string_view name, double fallback) {
    const json::Value* v = obj.find(name);
    return v && v->as_f64() ? *v->as_f64() : fallback;
}

bool bool_or(const json::Value& obj, std::string_view name, bool fallback) {
    const json::Value* v = obj.find(name);
    return v && v->as_bool() ? *v->as_bool() : fallback;
}

// Null for a missing member and for one that isn't a string. The pointer leads into obj and lasts
// no longer than it.
const std::string* string_of(const json::Value& obj, std::string_view name) {
    const json::Value* v = obj.find(name);
    return v ? v->as_string() : nullptr;
}

// A number in its plain form: the shortest digits that read back, never an exponent.
std::string plain(double v) {
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v < 0 ? "-inf" : "inf";
    char buf[64];
    // Without a precision, to_chars gives the shortest digits that read back. They are then split
    // into sign, digits and exponent: 1500 arrives as 1.5e+03, so digits is "15" and exp is 3.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, std::size_t(end - buf));
    std::size_t e = sci.find('e');
    std::string sign = sci.starts_with('-') ? "-" : "";
    std::string digits;
    for (char c : sci.substr(sign.size(), e - sign.size()))
        if (c != '.')
            digits += c;
    int exp = std::stoi(std::string(sci.substr(e + 1)));
    // The point goes after digit exp + 1.
    long point = long(exp) + 1;
    std::string out;
    // The three places the point can fall. 0.05 is 5e-02, so point is -1 and one zero goes before
    // the 5. 1500 has point 4 and two digits, so two zeros follow. 12.5 has digits "125" and point
    // 2, which splits them.
    if (point <= 0)
        out = "0." + std::string(std::size_t(-point), '0') + digits;
    else if (std::size_t(point) >= digits.size())
        out = digits + std::string(std::size_t(point) - digits.size(), '0');
    else
        out = digits.substr(0, std::size_t(point)) + "." + digits.substr(std::size_t(point));
    return sign + out;
}

Shortcut chord(std::string_view text) {
    auto s = Shortcut::from_str(text);
    if (!s)
        die(s.error().message());
    return *s;
}

PhysicalKeyRecord physical_of(const Shortcut& s, bool pressed, bool repeat) {
    // The chord's Super is the Command key, which every event carries as Command and Logo.
    const Modifiers mods = s.mods().with(Modifier::Logo, s.mods().command());
    return {mods, pressed, repeat, s.raw_key()};
}

// Steps of synthesised motion for a "dur", refusing counts that would not fit in memory.
std::uint64_t steps(double dur) {
    // Rounded up, so any positive product makes at least one step.
    double n = std::ceil(dur * STEPS_PER_SECOND);
    // Written as a negation so that NaN, which fails every comparison, is refused too. The cast
    // below would be undefined for it.
    if (!(n <= MAX_STEPS))
        die(cat({"script: \"dur\" ", plain(dur), " makes too many steps"}));
    return static_cast<std::uint64_t>(n);
}

double dur_of(const json::Value& obj, double fallback) {
    // The lower bound keeps the step count above zero, and the callers divide by that count and by
    // the duration.
    return num::max(number_or(obj, "dur", fallback), 0.01);
}

// Eases from 0 at j = 0 to 1 at j = n, slow at both ends: step 1 of 4 has u = 0.25 and gives
// 0.15625. n must not be zero.
float smoothstep(std::uint64_t j, std::uint64_t n) {
    float u = float(j) / float(n);
    return u * u * (3.0f - 2.0f * u);
}

struct Button {
    EvKind press, release;
};

// A missing "button" means primary, but an unknown name ends the run.
Button button_of(const json::Value& obj) {
    const std::string* b = string_of(obj, "button");
    std::string_view name = b ? std::string_view(*b) : "primary";
    if (name == "primary")
        return {PrimaryPress{}, PrimaryRelease{}};
    if (name == "secondary")
        return {SecondaryPress{}, SecondaryRelease{}};
    if (name == "middle")
        return {OtherPress{2}, OtherRelease{2}};
    if (name == "back")
        return {OtherPress{3}, OtherRelease{3}};
    if (name == "forward")
        return {OtherPress{4}, OtherRelease{4}};
    die(cat({"unknown button ", name}));
}

// A key wins over coordinates, and x and y count only as a pair of numbers. Otherwise the target
// is a zero offset and positioned is false, which lets wheel and gesture events leave the pointer
// alone.
EvTarget position_of(const json::Value& obj, bool& positioned) {
    positioned = true;
    if (const std::string* k = string_of(obj, "key"))
        return ev::Key{*k};
    const json::Value* x = obj.find("x");
    const json::Value* y = obj.find("y");
    if (x && y && x->as_f64() && y->as_f64())
        return ev::Point{float(*x->as_f64()), float(*y->as_f64())};
    positioned = false;
    return ev::PressOffset{0, 0};
}

const EvTarget HERE = ev::PressOffset{0, 0};

// Appends to the caller's vector. The order of the add calls matters, because it settles the order
// of events with equal times.
struct Out {
    std::vector<Ev>& evs;
    void add(double t, EvTarget target, EvKind kind) {
        evs.push_back({std::move(target), std::move(kind), t});
    }
    void add(double t, EvKind kind) { add(t, HERE, std::move(kind)); }
};

void file_drag(Out& out, double t, const json::Value& value, std::string_view name, bool drop) {
    const json::Value& obj = value.as_object() ? value : EMPTY_OBJECT;
    const json::Value* paths_v = obj.find("paths");
    if (!paths_v || !paths_v->as_array())
        die(cat({name, " needs \"paths\": [\"a file\", …]"}));
    std::vector<std::string> paths;
    for (const json::Value& p : *paths_v->as_array()) {
        if (!p.as_string())
            die(cat({name, ": paths are strings"}));
        paths.push_back(*p.as_string());
    }
    EvTarget target;
    const json::Value* at = obj.find("at");
    // An "at" array is used ahead of "key", and one that isn't two numbers ends the run even when
    // a key is given. An "at" of another type is passed over.
    if (at && at->as_array()) {
        const json::Array& a = *at->as_array();
        if (a.size() != 2 || !a[0].as_f64() || !a[1].as_f64())
            die(cat({name, " needs \"at\": [x, y] or \"key\""}));
        target = ev::Point{float(*a[0].as_f64()), float(*a[1].as_f64())};
    } else if (const std::string* key = string_of(obj, "key")) {
        target = ev::Key{*key};
    } else {
        die(cat({name, " needs \"at\": [x, y] or \"key\""}));
    }
    // The paths are copied here because the drop below may still need them.
    out.add(t, target, FileDrag{DragPhase::Hover, paths});
    if (drop) {
        double hover = num::max(number_or(obj, "hover", 0), 0);
        // With the default hover of 0 both events share one time, and the drop stays second only
        // because the sort is stable.
        out.add(t + hover, target, FileDrag{DragPhase::Drop, std::move(paths)});
    }
}

LogicalKey logical_key(const json::Value& obj, const std::string& name, const Modifiers& mods) {
    // With Command held, a single ASCII character skips the key names and is lower-cased, so "K"
    // and "k" give the same key.
    if (name.size() == 1 && mods.command() && static_cast<unsigned char>(name[0]) < 0x80) {
        char c = name[0];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        return {LogicalKey::Kind::Char, std::string(1, c), 0};
    }
    (void)obj;
    auto key = key_names::parse_key(name);
    if (!key)
        die(cat({"unknown key ", name}));
    return std::move(*key);
}

// Without a "code" this adds one press or release. With one it adds a KeyWithCode, and for a press
// also the physical release at the same time. Only the raw key of the code's chord is used; the
// modifiers come from the event object.
void key_events(Out& out, double t, const json::Value& obj, bool press) {
    const std::string* n = string_of(obj, "name");
    std::string name = n ? *n : std::string();
    Modifiers mods = key_names::modifiers(obj);
    bool repeat = press && bool_or(obj, "repeat", false);
    LogicalKey key = logical_key(obj, name, mods);
    const std::string* code = string_of(obj, "code");
    if (!code) {
        if (press)
            out.add(t, KeyPress{std::move(key), mods, repeat});
        else
            out.add(t, KeyRelease{std::move(key), mods});
        return;
    }
    Shortcut c = chord(*code);
    PhysicalKeyRecord p{mods, press, repeat, c.raw_key()};
    out.add(t, KeyWithCode{std::move(key), mods, repeat, p, key_names::base_char(obj, name, mods)});
    if (press) {
        PhysicalKeyRecord up = p;
        up.pressed = 0;
        up.repeat = 0;
        out.add(t, Physical{up});
    }
}

void clicks(Out& out, double t, const EvTarget& target, const json::Value& obj, int count) {
    double hold = number_or(obj, "hold", 0.06);
    double gap = number_or(obj, "gap", 0.15);
    // Keeps each press after the previous release. The defaults press at t and t + 0.15 and
    // release at t + 0.06 and t + 0.21; a hold of 0.3 widens the interval to 0.31.
    double interval = num::max(gap, hold + 0.01);
    for (int i = 0; i < count; ++i) {
        double at = t + interval * i;
        out.add(at, target, PointerMove{});
        out.add(at, target, PrimaryPress{});
        out.add(at + hold, HERE, PrimaryRelease{});
    }
}

void typed(Out& out, double t, const json::Value& obj) {
    const std::string* type_s = string_of(obj, "type");
    std::string_view type = type_s ? std::string_view(*type_s) : "tap";
    if (type == "shortcut") {
        const std::string* c = string_of(obj, "chord");
        if (!c)
            die("a \"shortcut\" event needs a \"chord\", like \"cmd+space\"");
        Shortcut s = chord(*c);
        out.add(t, Chord{s});
        return;
    }
    bool positioned;
    EvTarget target = position_of(obj, positioned);
    // Read for every type below, so an unknown button ends the run even on an event that has no
    // use for it.
    Button button = button_of(obj);

    if (type == "move") {
        out.add(t, target, PointerMove{});
    } else if (type == "down") {
        out.add(t, target, PointerMove{});
        out.add(t, target, button.press);
    } else if (type == "up") {
        out.add(t, target, button.release);
    } else if (type == "tap" || type == "click") {
        double hold = number_or(obj, "hold", 0.08);
        out.add(t, target, PointerMove{});
        out.add(t, target, button.press);
        // Released where the pointer stands, so a key target that moves or vanishes during the
        // hold isn't looked up again.
        out.add(t + hold, HERE, button.release);
    } else if (type == "double-click" || type == "double-tap") {
        clicks(out, t, target, obj, 2);
    } else if (type == "triple-click") {
        clicks(out, t, target, obj, 3);
    } else if (type == "drag") {
        float dx = float(number_or(obj, "dx", 0)), dy = float(number_or(obj, "dy", 0));
        double dur = dur_of(obj, 0.3);
        std::uint64_t n = steps(dur);
        out.add(t, target, PointerMove{});
        out.add(t, target, button.press);
        // Starts at 1 because the move before the press already covers offset zero. Each offset is
        // the whole eased distance so far, and the last one is exactly dx, dy.
        for (std::uint64_t j = 1; j <= n; ++j) {
            float s = smoothstep(j, n);
            out.add(t + dur * double(j) / double(n), ev::PressOffset{dx * s, dy * s}, PointerMove{});
        }
        // The release comes 0.02 after the last move, so a default drag of 0.3 ends at t + 0.32.
        out.add(t + dur + 0.02, ev::PressOffset{dx, dy}, button.release);
    } else if (type == "secondary-down") {
        out.add(t, target, SecondaryPress{});
    } else if (type == "secondary-up") {
        out.add(t, target, SecondaryRelease{});
    } else if (type == "secondary-click") {
        double hold = number_or(obj, "hold", 0.08);
        out.add(t, target, SecondaryPress{});
        // Unlike a tap's release this names the target again, so a key is looked up a second time.
        out.add(t + hold, target, SecondaryRelease{});
    } else if (type == "scroll") {
        auto evs = scroll_events(t, target, float(number_or(obj, "dx", 0)), float(number_or(obj, "dy", 0)),
                                 dur_of(obj, 0.2), bool_or(obj, "fling", false));
        for (auto& e : evs)
            out.evs.push_back(std::move(e));
    } else if (type == "fling") {
        out.add(t, target, Fling{float(number_or(obj, "vx", 0)), float(number_or(obj, "v", 0))});
    } else if (type == "wheel") {
        // Replay passes a wheel event on without its target, so this move is what brings the
        // pointer there. Without a position the wheel acts where the pointer already is.
        if (positioned)
            out.add(t, target, PointerMove{});
        out.add(t, target,
                Wheel{float(number_or(obj, "dx", 0)), float(number_or(obj, "dy", 0)), gesture_phase(obj),
                      key_names::modifiers(obj), bool_or(obj, "precise", true)});
    } else if (type == "magnify") {
        GesturePhase phase = gesture_phase(obj);
        if (positioned)
            out.add(t, target, PointerMove{});
        out.add(t, target, Magnify{float(number_or(obj, "delta", 0)), phase});
    } else if (type == "rotate") {
        GesturePhase phase = gesture_phase(obj);
        if (positioned)
            out.add(t, target, PointerMove{});
        out.add(t, target, Rotate{float(number_or(obj, "degrees", 0)), phase});
    } else if (type == "smart-magnify") {
        if (positioned)
            out.add(t, target, PointerMove{});
        out.add(t, target, SmartMagnify{});
    } else if (type == "resize") {
        auto evs = resize_events(t, float(number_or(obj, "dw", 0)), float(number_or(obj, "dh", 0)),
                                 dur_of(obj, 0.3));
        for (auto& e : evs)
            out.evs.push_back(std::move(e));
    } else if (type == "key") {
        key_events(out, t, obj, true);
    } else if (type == "key-up") {
        key_events(out, t, obj, false);
    } else if (type == "type") {
        const std::string* text = string_of(obj, "text");
        double every = number_or(obj, "every", 0.035);
        // A missing text adds no events and is not an error.
        if (!text)
            return;
        std::string_view s = *text;
        std::size_t at = 0;
        // One key press for each character, not each byte: i sets the time and at is the byte
        // offset. "aé" is three bytes but makes two presses, at t and t + 0.035.
        for (std::uint64_t i = 0; at < s.size(); ++i) {
            std::size_t from = at;
            base::utf8::next(s, at);
            out.add(t + every * double(i),
                    KeyPress{{LogicalKey::Kind::Text, std::string(s.substr(from, at - from)), 0}, {}, false});
        }
    } else if (type == "paste") {
        // The content is shared and constant, so copies of the event don't copy an image's bytes.
        out.add(t, Paste{std::make_shared<const PasteContent>(paste_content(obj))});
    } else if (type == "mark") {
        const std::string* name = string_of(obj, "name");
        if (!name || name->empty())
            die("a mark needs a \"name\"");
        out.add(t, Mark{*name});
    } else if (type == "menu-pick") {
        const std::string* id = string_of(obj, "id");
        if (!id)
            die("menu-pick needs an \"id\"");
        out.add(t, PopupAnswer{*id});
    } else if (type == "menu-cancel") {
        out.add(t, PopupAnswer{});
    } else if (type == "file-dialog") {
        const std::string* path = string_of(obj, "path");
        if (!path)
            die("file-dialog needs a \"path\" (file-dialog-cancel cancels)");
        out.add(t, FileDialogAnswer{*path});
    } else if (type == "file-dialog-cancel") {
        // No path marks the cancel.
        out.add(t, FileDialogAnswer{});
    } else {
        die(cat({"unknown event type ", type}));
    }
}

// The first member that matches decides, so an element with both "focus" and "menu" only sets the
// focus. What matches nothing goes on to typed, where the default type is a tap; a value that
// isn't an object therefore becomes a tap at time 0.
void one(Out& out, const json::Value& element) {
    const json::Value& obj = element.as_object() ? element : EMPTY_OBJECT;
    double t = number_or(obj, "t", 0);
    if (const json::Value* v = obj.find("focus"); v && v->as_bool())
        return out.add(t, Focus{*v->as_bool()});
    if (const std::string* v = string_of(obj, "menu"))
        return out.add(t, Menu{*v});
    // Only true counts; "reopen": false falls through to the tests below.
    if (const json::Value* v = obj.find("reopen"); v && v->as_bool() && *v->as_bool())
        return out.add(t, Reopen{});
    if (const std::string* v = string_of(obj, "physical")) {
        Shortcut s = chord(*v);
        out.add(t, Physical{physical_of(s, true, bool_or(obj, "repeat", false))});
        // Press and release share one time and rely on the stable sort to stay in this order. A
        // chord with modifiers adds an empty Physical after them.
        out.add(t, Physical{physical_of(s, false, false)});
        if (!s.mods().empty())
            out.add(t, Physical{std::nullopt});
        return;
    }
    if (const std::string* v = string_of(obj, "shortcut")) {
        Shortcut s = chord(*v);
        return out.add(t, Chord{s});
    }
    if (const json::Value* v = obj.find("paste"); v && !v->is_null()) {
        if (const std::string* text = v->as_string())
            return out.add(t, Paste{std::make_shared<const PasteContent>(PasteContent{*text, {}, {}, {}})});
        return out.add(t, Paste{std::make_shared<const PasteContent>(paste_content(*v))});
    }
    if (const json::Value* v = obj.find("drag_files")) {
        // The string "leave" is the one form without paths; anything else must be an object with
        // "paths" and a place.
        if (v->as_string() && *v->as_string() == "leave")
            return out.add(t, FileDrag{DragPhase::Leave, {}});
        return file_drag(out, t, *v, "drag_files", false);
    }
    if (const json::Value* v = obj.find("drop_files"))
        return file_drag(out, t, *v, "drop_files", true);
    typed(out, t, obj);
}

// The total order of doubles, as an integer key.
std::int64_t order_key(double d) {
    auto bits = std::bit_cast<std::int64_t>(d);
    return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

} // namespace

Ev move_to_target(double t, const EvTarget& target) { return {target, PointerMove{}, t}; }

// Moves to the target, then spreads the distance over the steps, fastest at the start. dur must be
// above zero, which dur_of ensures for scripts.
std::vector<Ev> scroll_events(double t, const EvTarget& target, float dx, float dy, double dur, bool fling) {
    std::uint64_t n = steps(dur);
    std::vector<Ev> out;
    out.reserve(n + 2);
    out.push_back(move_to_target(t, target));
    auto F = [](float u) { return u * (2.0f - u); };
    for (std::uint64_t j = 1; j <= n; ++j) {
        // Each step carries the difference between two points of the curve, so the steps add up to
        // dx, dy apart from rounding. With two steps and dx 100 they are 75 and 25.
        float a = F(float(j) / float(n)), b = F(float(j - 1) / float(n));
        out.push_back(
            {target, ScrollStep{dx * a - dx * b, dy * a - dy * b}, t + dur * double(j) / double(n)});
    }
    if (fling) {
        float d = float(dur);
        // The curve starts at twice the average speed, and the fling takes a quarter of that: dx
        // 100 over 0.2 gives 250. The extra 0.0001 puts it after the last step.
        out.push_back({target, Fling{dx * 2.0f / d * 0.25f, dy * 2.0f / d * 0.25f}, t + dur + 0.0001});
    }
    return out;
}

// Each step carries the whole change so far, not a difference as in scroll_events. Step 0 is
// included, so there are n + 1 events, the first with no change. dur must be above zero here too.
std::vector<Ev> resize_events(double t, float dw, float dh, double dur) {
    std::uint64_t n = steps(dur);
    std::vector<Ev> out;
    out.reserve(n + 1);
    for (std::uint64_t i = 0; i <= n; ++i) {
        float s = smoothstep(i, n);
        out.push_back({HERE, ResizeStep{dw * s, dh * s}, t + dur * double(i) / double(n)});
    }
    return out;
}

// Each form is optional and several can be given together; a value that isn't an object gives
// empty content. Only the PNG can end the run, when it can't be read or fails its check.
PasteContent paste_content(const json::Value& value) {
    const json::Value& obj = value.as_object() ? value : EMPTY_OBJECT;
    PasteContent c;
    if (const std::string* s = string_of(obj, "text"))
        c.text = *s;
    if (const std::string* s = string_of(obj, "html"))
        c.html = *s;
    if (const std::string* s = string_of(obj, "rtf"))
        c.rtf = *s;
    if (const std::string* path = string_of(obj, "png")) {
        std::ifstream in(*path, std::ios::binary);
        if (!in)
            die(cat({"paste png ", *path, ": ", std::strerror(errno)}));
        // One byte past the limit is enough to know the file is too large.
        auto bytes = std::make_shared<std::vector<std::uint8_t>>(clipboard::MAX_IMAGE_BYTES + 1);
        // A file shorter than the buffer sets the end and fail bits but not bad, so only a real
        // read error ends the run. gcount then gives the true length.
        in.read(reinterpret_cast<char*>(bytes->data()), std::streamsize(bytes->size()));
        if (in.bad())
            die(cat({"paste png ", *path, ": ", std::strerror(errno)}));
        bytes->resize(std::size_t(in.gcount()));
        // Gives back the rest of the buffer, which was allocated for the largest image allowed.
        bytes->shrink_to_fit();
        auto size = clipboard::check_png(*bytes);
        if (!size)
            die(cat({"paste png ", *path, ": not a PNG, or over clipboard::MAX_IMAGE_BYTES"}));
        c.image = PasteContent::Image{std::move(bytes), size->width, size->height};
    }
    return c;
}

// A missing phase means moved, so a lone gesture event needs none; an unknown name ends the run.
GesturePhase gesture_phase(const json::Value& obj) {
    const std::string* p = string_of(obj, "phase");
    if (!p || *p == "moved")
        return GesturePhase::Moved;
    if (*p == "began")
        return GesturePhase::Began;
    if (*p == "ended")
        return GesturePhase::Ended;
    die(cat({"unknown gesture phase ", *p, "; use began, moved or ended"}));
}

std::vector<Ev> parse_events(std::span<const json::Value> events) {
    std::vector<Ev> evs;
    // Most elements make one to three events; growing from here copies little.
    evs.reserve(events.size() * 2);
    Out out{evs};
    for (const json::Value& e : events)
        one(out, e);
    // Elements may overlap in time, so their events are merged here. The sort has to be stable: a
    // tap's move and press share one time, and the press must stay second.
    std::stable_sort(evs.begin(), evs.end(),
                     [](const Ev& a, const Ev& b) { return order_key(a.time) < order_key(b.time); });
    return evs;
}

} // namespace quarn::tooling::script
