/*
 * Tables of short source texts, each paired with the spans expected from it, pin how one scanner
 * treats JavaScript, JSX, TypeScript, Go, Rust, JSON and Swift. An expected listing names the kind
 * and text of each span in source order, and text without a span, such as a plain variable name,
 * is simply absent. Punctuation that touches is listed as one span, while a space or an unstyled
 * name between two marks keeps them apart. The last two tests go beneath the tables: one calls
 * scan with a chosen starting depth, the other calls the yes-or-no probes directly.
 */
#include <gtest/gtest.h>

#include "quarn/kit/syntax/scan/c_like.hpp"
#include "quarn/kit/syntax/tests/scan/spans_text.hpp"

namespace quarn_kit::syntax::scan {
namespace {

using testing::check;
using testing::scanned;

// A slash is read by what stands before it: after a name, a closing parenthesis or "this.x" it
// divides, after "=" it may open a pattern. A pattern must close on its own line, so "/a", line
// feed, "/" falls back to two punctuation marks, and a slash inside square brackets does not close
// it. A quoted string also stops at the line feed, which is why the second quote in that row opens
// a new String.
TEST(CLikeScanner, JavaScript) {
    // Names are sorted by form and by neighbours: "bar" is a Function because "(" follows, "Foo"
    // is a Type by its capital, and "MAX_SIZE" shares the Number kind with null and undefined. The
    // "new" row shows context winning, since "Date" stays a Type although "(" follows. Touching
    // marks join even where a substitution ends, so the call "w()" and the brace after it give the
    // single span "()}".
    check(
        Language::JavaScript,
        {
            // Division between operands is no pattern; a pattern after "=" is one String.
            {"a / b / c", R"~(Punctuation "/" Punctuation "/")~"},
            {"x = /ab+c/gi;", R"~(Punctuation "=" String "/ab+c/gi" Punctuation ";")~"},
            {"x = /[/]x/", R"~(Punctuation "=" String "/[/]x/")~"},
            {"(a) / 2 / 1",
             R"~(Punctuation "(" Punctuation ")" Punctuation "/" Number "2" Punctuation "/" Number "1")~"},
            {"x = /a\n/", R"~(Punctuation "=" Punctuation "/" Punctuation "/")~"},
            // Templates nest; each literal part is a String, each delimiter Punctuation.
            {"`a${b + `c${d}e`}f`",
             R"~(String "`a" Punctuation "${" Punctuation "+" String "`c" Punctuation "${" Punctuation "}" String "e`" Punctuation "}" String "f`")~"},
            {"`x${`y${`z${w()}`}`}`",
             R"~(String "`x" Punctuation "${" String "`y" Punctuation "${" String "`z" Punctuation "${" Function "w" Punctuation "()}" String "`" Punctuation "}" String "`" Punctuation "}" String "`")~"},
            {"`open ${a", R"~(String "`open " Punctuation "${")~"},
            // Names.
            {"Foo.bar(x)", R"~(Type "Foo" Punctuation "." Function "bar" Punctuation "(" Punctuation ")")~"},
            {"a.b.c", R"~(Punctuation "." Punctuation ".")~"},
            {"MAX_SIZE", R"~(Number "MAX_SIZE")~"},
            {"new Date()", R"~(Keyword "new" Type "Date" Punctuation "()")~"},
            {"function go() {}", R"~(Keyword "function" Function "go" Punctuation "()" Punctuation "{}")~"},
            {"class A extends B {}",
             R"~(Keyword "class" Type "A" Keyword "extends" Type "B" Punctuation "{}")~"},
            {"$el = _x.y", R"~(Punctuation "=" Punctuation ".")~"},
            {"this.x / 2", R"~(Keyword "this" Punctuation "." Punctuation "/" Number "2")~"},
            {"@decorator class", R"~(Keyword "@decorator" Keyword "class")~"},
            {"null undefined NaN", R"~(Number "null" Number "undefined" Number "NaN")~"},
            // Numbers, strings, comments.
            {"0xFF 1_000 1.5e-3 .5 1..2",
             R"~(Number "0xFF" Number "1_000" Number "1.5e-3" Punctuation "." Number "5" Number "1" Punctuation "." Number ".2")~"},
            {"'it\\'s' \"a\nb\"", R"~(String "'it\'s'" String ""a" String """)~"},
            {"// line\nx /* block */", R"~(Comment "// line" Comment "/* block */")~"},
            {"a ... b", R"~(Punctuation "...")~"},
        });
}

// After "return" or "=" a "<" can open an element, but after the operand in "a < b" it is a
// comparison. Lower-case element names are Keyword, and a capitalised dotted name such as
// "Foo.Bar" is one Type. Text between tags, like "hi", gets no span, while braces switch back to
// code.
TEST(CLikeScanner, Jsx) {
    // The generic arrow functions matter because they begin just like elements. Taken as an
    // element, "f = <T,>(x: T) => x" would lose its parameter list and arrow to markup text; a
    // comma, "extends", or a parameter list followed by an arrow tells them apart.
    check(
        Language::Tsx,
        {
            {"return <div className=\"x\">{n}</div>;",
             R"~(Keyword "return" Punctuation "<" Keyword "div" Property "className" Punctuation "=" String ""x"" Punctuation ">{" Punctuation "}</" Keyword "div" Punctuation ">;")~"},
            {"x = <Foo.Bar a={1} />",
             R"~(Punctuation "=" Punctuation "<" Type "Foo.Bar" Property "a" Punctuation "={" Number "1" Punctuation "}" Punctuation "/>")~"},
            {"x = <><b>hi</b></>",
             R"~(Punctuation "=" Punctuation "<><" Keyword "b" Punctuation ">" Punctuation "</" Keyword "b" Punctuation "></>")~"},
            // Type parameters, not elements.
            {"f = <T,>(x: T) => x",
             R"~(Punctuation "=" Punctuation "<" Type "T" Punctuation ",>(" Punctuation ":" Type "T" Punctuation ")" Punctuation "=>")~"},
            {"f = <T extends U>(x) => x",
             R"~(Punctuation "=" Punctuation "<" Type "T" Keyword "extends" Type "U" Punctuation ">(" Punctuation ")" Punctuation "=>")~"},
            {"f = <T>(x: T): T => x",
             R"~(Punctuation "=" Punctuation "<" Type "T" Punctuation ">(" Punctuation ":" Type "T" Punctuation "):" Type "T" Punctuation "=>")~"},
            // An element left open hands code back at a line that starts like code.
            {"x = <div\nconst y = 1",
             R"~(Punctuation "=" Punctuation "<" Keyword "div" Keyword "const" Punctuation "=" Number "1")~"},
            {"a < b", R"~(Punctuation "<")~"},
        });
    // TypeScript has no JSX: every "<" is punctuation.
    check(
        Language::TypeScript,
        {
            {"x = <div>", R"~(Punctuation "=" Punctuation "<" Punctuation ">")~"},
            {"let n: number = 1 as any",
             R"~(Keyword "let" Punctuation ":" Type "number" Punctuation "=" Number "1" Keyword "as" Type "any")~"},
            {"interface I {}", R"~(Keyword "interface" Type "I" Punctuation "{}")~"},
        });
}

// A capital alone does not make a Type here: "New(x)" is a Function because of the parenthesis,
// "Label:" gets no span for its name, yet "X := 1" is a Type, so a lone colon must be told from
// ":=". A struct field name is left plain and only its type is marked. Backquoted strings run
// across line feeds.
TEST(CLikeScanner, Go) {
    check(Language::Go,
          {
              {"fmt.Println(x)", R"~(Punctuation "." Function "Println" Punctuation "(" Punctuation ")")~"},
              {"New(x)", R"~(Function "New" Punctuation "(" Punctuation ")")~"},
              {"type T struct {\n\tName string\n}",
               R"~(Keyword "type" Type "T" Keyword "struct" Punctuation "{" Type "string" Punctuation "}")~"},
              {"Label:", R"~(Punctuation ":")~"},
              {"X := 1", R"~(Type "X" Punctuation ":=" Number "1")~"},
              {"s := `raw\nstring`", R"~(Punctuation ":=" String "`raw
string`")~"},
              {"nil iota", R"~(Number "nil" Number "iota")~"},
          });
}

// A single quote starts either a character or a lifetime: "'x'" closes and is a String, "'a" and
// "'label" do not close and are Keyword. A raw string ends only at a quote followed by its hash,
// so the inner quotes of the first raw row stay inside. Block comments nest, so the first closing
// mark in that row does not end the comment. The "!" belongs to the name in "println!" but to the
// operator in "a != b".
TEST(CLikeScanner, Rust) {
    check(
        Language::Rust,
        {
            {"fn main() { println!(\"hi\"); }",
             R"~(Keyword "fn" Function "main" Punctuation "()" Punctuation "{" Function "println!" Punctuation "(" String ""hi"" Punctuation ");" Punctuation "}")~"},
            {"fn f<'a>(x: &'a str)",
             R"~(Keyword "fn" Function "f" Punctuation "<" Keyword "'a" Punctuation ">(" Punctuation ":" Punctuation "&" Keyword "'a" Type "str" Punctuation ")")~"},
            {"'x' '\\n' '\\u{1F600}' 'é'",
             R"~(String "'x'" String "'\n'" String "'\u{1F600}'" String "'é'")~"},
            {"r#\"a \"quoted\" b\"# r\"x\"", R"~(String "r#"a "quoted" b"#" String "r"x"")~"},
            {"b\"bytes\" b'x' br\"raw\"", R"~(String "b"bytes"" String "b'x'" String "br"raw"")~"},
            {"a != b", R"~(Punctuation "!=")~"},
            {"\"multi\nline\"", R"~(String ""multi
line"")~"},
            {"/* a /* b */ c */ d", R"~(Comment "/* a /* b */ c */")~"},
            {"impl Foo for Bar", R"~(Keyword "impl" Type "Foo" Keyword "for" Type "Bar")~"},
            {"x: u8 = 255u8", R"~(Punctuation ":" Type "u8" Punctuation "=" Number "255u8")~"},
            {"self.f()", R"~(Keyword "self" Punctuation "." Function "f" Punctuation "()")~"},
            {"'label: loop {}", R"~(Keyword "'label" Punctuation ":" Keyword "loop" Punctuation "{}")~"},
        });
}

TEST(CLikeScanner, JsonSwift) {
    // A JSON string is a Property when a colon follows it and a String otherwise. The search for
    // that colon passes over white space and line feeds, as the second row shows, where the colon
    // stands on the next line.
    check(
        Language::Json,
        {
            {"{\"k\": \"v\", \"n\": 1.5, \"t\": [true, false, null]}",
             R"~(Punctuation "{" Property ""k"" Punctuation ":" String ""v"" Punctuation "," Property ""n"" Punctuation ":" Number "1.5" Punctuation "," Property ""t"" Punctuation ":" Punctuation "[" Number "true" Punctuation "," Number "false" Punctuation "," Number "null" Punctuation "]}")~"},
            {"{\"k\"\n  : 1} // c",
             R"~(Punctuation "{" Property ""k"" Punctuation ":" Number "1" Punctuation "}" Comment "// c")~"},
        });
    // Swift has no single-quoted literal, so both quotes around x are punctuation and x stays
    // plain. Triple-quoted strings keep lone quotes and line feeds inside one span, and block
    // comments nest as in Rust.
    check(Language::Swift,
          {
              {"let c = 'x'", R"~(Keyword "let" Punctuation "=" Punctuation "'" Punctuation "'")~"},
              {"let s = \"\"\"\nmulti \"q\"\n\"\"\"", R"~(Keyword "let" Punctuation "=" String """"
multi "q"
"""")~"},
              {"#if DEBUG @MainActor", R"~(Keyword "#if" Number "DEBUG" Keyword "@MainActor")~"},
              {"/* a /* b */ */ nil", R"~(Comment "/* a /* b */ */" Number "nil")~"},
              {"func f() -> Int",
               R"~(Keyword "func" Function "f" Punctuation "()" Punctuation "->" Type "Int")~"},
          });
}

TEST(CLikeScanner, DepthLimitKeepsDelimitersOnly) {
    // Four templates deep: the innermost expression sits at depth 4 and is not scanned.
    std::string_view code = "`${`${`${`${x()}`}`}`}`";
    SpanSink sink;
    // The last argument is the depth the scan starts at. The outermost template is at depth 0, so
    // the fourth is at depth 3 and the call to x lies at depth 4.
    scan(Language::JavaScript, code, 0, code.size(), sink, 0);
    std::string text = testing::spans_text(code, sink.spans);
    // Scanned code would have marked x as a Function, so the absence of that kind shows the limit
    // held; the next check makes sure the outer delimiters were not dropped with it.
    EXPECT_EQ(text.find("Function"), std::string::npos) << text;
    EXPECT_NE(text.find("Punctuation \"${\""), std::string::npos) << text;

    // A scan that starts at depth 3 leaves a substitution's inside alone but marks its delimiters.
    SpanSink deep;
    std::string_view one = "`a${f()}b`";
    // Starting at 3 reaches the same limit with one template: f is not marked, but the literal "b"
    // after the closing brace still is, so the scan must find the end of a substitution it skips.
    scan(Language::JavaScript, one, 0, one.size(), deep, 3);
    EXPECT_EQ(testing::spans_text(one, deep.spans),
              R"~(String "`a" Punctuation "${" Punctuation "}" String "b`")~");
}

TEST(CLikeScanner, TypeParameterAndCodeLineProbes) {
    struct Probe {
        std::string_view text;
        bool type_params;
    };
    // The arrow decides the parenthesised cases: "<T>(x) => x" passes, while the same list
    // followed by a line feed does not. A line feed inside the parentheses is allowed, so the
    // probe cannot simply stop at the end of the line.
    const Probe probes[] = {
        {"<T,>(x) => x", true},
        {"<T extends U>() => 1", true},
        {"<T>(x): T => x", true},
        {"<T>(x) => x", true},
        {"<T>(x)\n", false},
        {"<div>", false},
        {"<div className=\"a\">", false},
        {"<T>(a,\nb) => 1", true},
        {"<a><b>", false},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(c_like::is_type_params(p.text, 0, p.text.size()), p.type_params) << p.text;

    struct Line {
        std::string_view text;
        bool code;
    };
    // Indentation by spaces or tabs is skipped, and a keyword must be a whole word: "const" counts
    // but "constant" does not. A closing brace or semicolon is enough, and an empty line is not
    // code.
    const Line lines[] = {{"  const x", true}, {"\t}", true}, {"return a", true}, {"constant", false},
                          {"hello", false},    {"", false},   {" ;", true}};
    for (const Line& l : lines)
        EXPECT_EQ(c_like::line_starts_code(l.text, 0, l.text.size()), l.code) << l.text;
}

} // namespace
} // namespace quarn_kit::syntax::scan
