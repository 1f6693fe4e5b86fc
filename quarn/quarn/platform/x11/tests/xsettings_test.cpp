// The desktop settings record as a settings manager writes it: integers and strings found by
// name in either byte order, past other settings, and nothing (never a read past the end) from
// a record that is cut short or malformed.
#include "quarn/quarn/platform/x11/xsettings.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn::platform::x11::xsettings {
namespace {

// Only the field that matches the type reaches the record: `number` for type 0, `text` for type 1.
// A type 2 setting writes neither, since record() gives it four fixed 16-bit values.
struct Setting {
    std::uint8_t type = 0; // 0 integer, 1 string, 2 colour
    std::string name;
    std::uint32_t number = 0;
    std::string text;
};

// Appends to `out` in the byte order picked at construction. u32 splits into u16 halves and those
// into bytes, each step honouring the order: 250 becomes 00 00 00 fa with the most significant
// byte first and fa 00 00 00 otherwise.
class Writer {
  public:
    explicit Writer(bool msb) : msb_(msb) {}
    void u8(std::uint8_t v) { out.push_back(v); }
    void u16(std::uint16_t v) {
        msb_ ? (u8(std::uint8_t(v >> 8)), u8(std::uint8_t(v)))
             : (u8(std::uint8_t(v)), u8(std::uint8_t(v >> 8)));
    }
    void u32(std::uint32_t v) {
        if (msb_) {
            u16(std::uint16_t(v >> 16));
            u16(std::uint16_t(v));
        } else {
            u16(std::uint16_t(v));
            u16(std::uint16_t(v >> 16));
        }
    }
    void padded(const std::string& s) {
        out.insert(out.end(), s.begin(), s.end());
        // The padding is measured from the start of the record, not of the string. That works
        // because each string starts at a multiple of four: the 13 bytes of "Net/ThemeName" run
        // from 16 to 29 and are padded to 32.
        while (out.size() % 4 != 0)
            u8(0);
    }
    std::vector<std::uint8_t> out;

  private:
    bool msb_;
};

// Writes a 12-byte header and then the settings back to back. `count` replaces only the number
// announced in the header, so a test can promise more settings than follow.
std::vector<std::uint8_t> record(bool msb, const std::vector<Setting>& settings,
                                 std::optional<std::uint32_t> count = std::nullopt) {
    Writer w(msb);
    w.u8(msb ? 1 : 0);
    w.u8(0), w.u8(0), w.u8(0);
    w.u32(7); // serial
    w.u32(count.value_or(static_cast<std::uint32_t>(settings.size())));
    for (const Setting& s : settings) {
        w.u8(s.type);
        w.u8(0);
        w.u16(static_cast<std::uint16_t>(s.name.size()));
        w.padded(s.name);
        w.u32(3); // last change
        if (s.type == 0) {
            w.u32(s.number);
        } else if (s.type == 1) {
            w.u32(static_cast<std::uint32_t>(s.text.size()));
            w.padded(s.text);
        } else {
            // This value takes 8 bytes where an integer takes 4, so a reader that steps over it by
            // the wrong size misses the settings behind it.
            for (int k = 0; k < 4; ++k)
                w.u16(0x8000);
        }
    }
    return w.out;
}

constexpr std::string_view NAME = "Net/DoubleClickTime";

TEST(XSettings, IntegersAreFoundByNameInEitherByteOrderPastOtherSettings) {
    const Setting time{0, std::string(NAME), 250, {}};
    const Setting theme{1, "Net/ThemeName", 0, "Adwaita"};
    const Setting colour{2, "Gtk/Colour", 0, {}};
    const Setting other{0, "Net/DoubleClickDistance", 9, {}};
    struct Case {
        const char* name;
        std::vector<Setting> settings;
        std::optional<std::int32_t> want;
    };
    // 0xffffff38 is 200 short of 2^32, so read as signed it is -200. A string "250" under the
    // wanted name must not be converted to a number.
    const Case cases[] = {
        {"alone", {time}, 250},
        {"after a string, a colour and another integer", {theme, colour, other, time}, 250},
        {"a negative value", {{0, std::string(NAME), 0xffffff38u, {}}}, -200},
        {"not there", {theme, other}, std::nullopt},
        {"a string of that name", {{1, std::string(NAME), 0, "250"}}, std::nullopt},
        {"no settings", {}, std::nullopt},
    };
    for (const Case& c : cases)
        for (const bool msb : {false, true})
            EXPECT_EQ(integer(record(msb, c.settings), NAME), c.want) << c.name << (msb ? ", MSB first" : "");
}

TEST(XSettings, StringsAreFoundByNameInEitherByteOrder) {
    const Setting layout{1, "Gtk/DecorationLayout", 0, "icon:minimize,maximize,close"};
    const Setting theme{1, "Net/ThemeName", 0, "Adwaita"};
    const Setting time{0, std::string(NAME), 250, {}};
    struct Case {
        const char* name;
        std::vector<Setting> settings;
        std::optional<std::string> want;
    };
    // An empty string that is present must come back as "", distinct from the nullopt of a missing
    // name or of an integer under that name.
    const Case cases[] = {
        {"after a string and an integer", {theme, time, layout}, "icon:minimize,maximize,close"},
        {"empty", {{1, "Gtk/DecorationLayout", 0, ""}}, ""},
        {"an integer of that name", {{0, "Gtk/DecorationLayout", 3, {}}}, std::nullopt},
        {"not there", {theme, time}, std::nullopt},
    };
    for (const Case& c : cases)
        for (const bool msb : {false, true})
            EXPECT_EQ(text(record(msb, c.settings), "Gtk/DecorationLayout"), c.want)
                << c.name << (msb ? ", MSB first" : "");
}

TEST(XSettings, ACutOrMalformedRecordGivesNothing) {
    const std::vector<Setting> settings{{1, "Net/ThemeName", 0, "Adwaita"}, {0, std::string(NAME), 250, {}}};
    // The header fills bytes 0 to 12, the string setting 12 to 48 and the integer setting 48 to
    // 80. The offsets poked below count on this layout and move if a name or text in `settings`
    // changes.
    const std::vector<std::uint8_t> whole = record(false, settings);
    // The integer's value is the last four bytes, so each shorter prefix, the empty one included,
    // lacks part of it.
    for (std::size_t n = 0; n < whole.size(); ++n)
        EXPECT_EQ(integer(std::vector<std::uint8_t>(whole.begin(), whole.begin() + n), NAME), std::nullopt)
            << "cut at " << n;
    // The string's padding is part of it: cut anywhere before its end, it is not there.
    for (std::size_t n = 0; n < 48; ++n)
        EXPECT_EQ(text(std::vector<std::uint8_t>(whole.begin(), whole.begin() + n), "Net/ThemeName"),
                  std::nullopt)
            << "cut at " << n;
    // The uncut record must still give both values, or the loops above would pass with a reader
    // that finds nothing at all.
    EXPECT_EQ(text(whole, "Net/ThemeName"), "Adwaita");
    EXPECT_EQ(integer(whole, NAME), 250);

    std::vector<std::uint8_t> order = whole;
    order[0] = 2;
    EXPECT_EQ(integer(order, NAME), std::nullopt) << "an unknown byte order";

    std::vector<std::uint8_t> type = whole;
    // Byte 12 is the first setting's type. The wanted integer behind it is intact, but the size of
    // an unknown value cannot be told, so the search has to give up.
    type[12] = 9;
    EXPECT_EQ(integer(type, NAME), std::nullopt) << "a setting of an unknown type before it";

    std::vector<std::uint8_t> huge = whole;
    // The length becomes 0xffffffff. Rounding that up to a multiple of four in 32 bits would wrap
    // to 0, so this also catches a bounds check made after such a sum.
    huge[36] = 0xff, huge[37] = 0xff, huge[38] = 0xff, huge[39] = 0xff; // the string's length
    EXPECT_EQ(integer(huge, NAME), std::nullopt) << "a string longer than the record";

    // The name must be absent: the search then passes both real settings and reaches the end with
    // 999998 still announced.
    EXPECT_EQ(integer(record(false, settings, 1000000), "Net/Missing"), std::nullopt)
        << "more settings announced than the record holds";
}

TEST(XSettings, TheDoubleClickIntervalTakesOnlyAPlausibleTime) {
    // 1 and 5000 ms are the ends of the accepted range and are only divided by 1000. 0, 5001, a
    // negative time and no time at all fall back to half a second.
    struct Case {
        std::optional<std::int32_t> ms;
        double seconds;
    } cases[] = {{std::nullopt, 0.5}, {250, 0.25}, {5000, 5.0}, {1, 0.001}, {0, 0.5},
                 {-200, 0.5},         {5001, 0.5}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(double_click_interval(c.ms), c.seconds) << c.ms.value_or(-1);
}

} // namespace
} // namespace quarn::platform::x11::xsettings
