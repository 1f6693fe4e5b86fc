// Character references decode as a browser's HTML tokenizer decodes them, in text and in
// attribute values.

#include <gtest/gtest.h>

#include <string>

#include "quarn/quarn/html/entities.hpp"

namespace {

using quarn::html::entities::Context;
using quarn::html::entities::decode;
using quarn::html::entities::read;

TEST(Entities, DecodeAsABrowserDoes) {
    struct Case {
        std::string_view in;
        std::string_view text;      // in text
        std::string_view attribute; // in an attribute value, when it differs
    };
    const Case cases[] = {
        {"plain & simple", "plain & simple", {}},
        {"&amp;&lt;&GT;&quot;&apos;", "&<>\"'", {}},
        {"&ngE;&NewLine;&Tab;", "\u2267\u0338\n\t", {}},
        // Names match case-sensitively: "Colon" is another character, "COLON" is none.
        {"&colon;&Colon;&COLON;", ":\u2237&COLON;", {}},
        // Only the old names go without ";", the longest first.
        {"&amp &lt3 &copy &colon x", "& <3 \u00A9 &colon x", "& &lt3 \u00A9 &colon x"},
        {"&notit; &notin;", "\u00ACit; \u2209", "&notit; \u2209"},
        // In an attribute an old name before "=", a letter or a digit stays as written.
        {"?a=1&copy=2&ampx&amp;&lt ", "?a=1\u00A9=2&x&< ", "?a=1&copy=2&ampx&< "},
        {"&nope; & &; &#; &#x; &#+65;", "&nope; & &; &#; &#x; &#+65;", {}},
        // Numbers: any number of digits, ";" optional, read by value.
        {"&#65;&#x41;&#X41;&#65x&#x0000000000003a;", "AAAAx:", {}},
        {"&#0;&#xD800;&#x110000;&#99999999999999999999;", "\uFFFD\uFFFD\uFFFD\uFFFD", {}},
        {"&#x1F600;&#128;&#x9D;&#159;", "\U0001F600\u20AC\u009D\u0178", {}},
    };
    for (const auto& c : cases) {
        std::string text, attribute;
        decode(c.in, Context::Text, text);
        decode(c.in, Context::Attribute, attribute);
        EXPECT_EQ(text, c.text) << c.in;
        EXPECT_EQ(attribute, c.attribute.empty() ? c.text : c.attribute) << c.in;
    }
}

TEST(Entities, AReferenceSaysHowMuchItRead) {
    struct Case {
        std::string_view in;
        std::size_t length; // 0: no reference
    };
    const Case cases[] = {{"&amp;x", 5}, {"&ampx", 4}, {"&#65;x", 5}, {"&#65x", 4},
                          {"&x;", 0},    {"&", 0},     {"a", 0}};
    for (const auto& c : cases) {
        const auto r = read(c.in, Context::Text);
        EXPECT_EQ(r ? r->length : 0, c.length) << c.in;
    }
}

} // namespace
