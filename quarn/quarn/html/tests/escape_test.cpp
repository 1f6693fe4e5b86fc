// What the framework writes as HTML reads back as the text it came from, and can't open a tag or
// end a double-quoted attribute value.

#include <gtest/gtest.h>

#include <string>

#include "base/secret.hpp"
#include "quarn/quarn/html/entities.hpp"
#include "quarn/quarn/html/escape.hpp"

namespace {

using quarn::html::escape;
using quarn::html::escape_href;
using quarn::html::entities::Context;
using quarn::html::entities::decode;

// Each case is checked both ways: escaping gives the expected text, and decoding that text gives
// the input back, even where the input already looks like a reference.
TEST(Escape, TextReadsBackAndCannotEndAValue) {
    struct Case {
        std::string_view in, out;
    };
    const Case cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"<b>&amp;</b>", "&lt;b&gt;&amp;amp;&lt;/b&gt;"},
        {"say \"hi\" or 'hi'", "say &quot;hi&quot; or 'hi'"},
        {"&copy=2 &#65;", "&amp;copy=2 &amp;#65;"},
        {"\u00e9\u05d0 <\U0001F600>", "\u00e9\u05d0 &lt;\U0001F600&gt;"},
    };
    for (const auto& c : cases) {
        // The prefix shows that escape appends and leaves what the string already held.
        std::string out = "kept:";
        escape(c.in, out);
        EXPECT_EQ(out, "kept:" + std::string(c.out)) << c.in;
        base::SecretString secret;
        escape(c.in, secret);
        EXPECT_EQ(secret.view(), c.out) << c.in;
        // Both contexts must agree, because every reference escape writes ends in ";" and the
        // attribute exception applies only without one.
        for (const Context context : {Context::Text, Context::Attribute}) {
            std::string back;
            decode(c.out, context, back);
            EXPECT_EQ(back, c.in) << c.in;
        }
    }
}

// A "%" passes through, so "%25" is not encoded twice, while bytes above ASCII are encoded one by
// one: "é" is two bytes and becomes "%C3%A9".
TEST(Escape, HrefKeepsWhatUrlsKeepAndEncodesTheRest) {
    struct Case {
        std::string_view in, out;
    };
    const Case cases[] = {
        {"https://example.com/a_b-c.d~e?q=1;r=(2)#f", "https://example.com/a_b-c.d~e?q=1;r=(2)#f"},
        {"a&b", "a&amp;b"},
        {"it's", "it&#x27;s"},
        {"a b\"<>[]{}|\\^`", "a%20b%22%3C%3E%5B%5D%7B%7D%7C%5C%5E%60"},
        {"100%25 caf\u00e9", "100%25%20caf%C3%A9"},
        {std::string_view("\x00\x7f", 2), "%00%7F"},
    };
    for (const auto& c : cases) {
        std::string out;
        escape_href(c.in, out);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

} // namespace
