/*
 * Pairs short texts with expected span listings for CSS, markup, SQL, shell, YAML, Python and
 * diff. Each row goes through the shared check helper, so a new case needs only a text and its
 * listing. Kinds are reused across languages according to role: Property covers a CSS declaration,
 * a shell variable and a YAML key alike. Text without a span is left out of the listing, and
 * touching punctuation appears as one entry.
 */
#include <gtest/gtest.h>

#include "quarn/kit/syntax/tests/scan/spans_text.hpp"

namespace quarn_kit::syntax::scan {
namespace {

using testing::check;
using testing::scanned;

// Position decides the kind: "#fff" after a declaration's colon is a Number, "#main" in a selector
// is a Type. A colon alone does not prove a declaration, since ".b:hover" inside a block is a
// nested selector; it is the brace after it that differs from "c: d". Units and percent signs
// belong to the number, and a custom property is a Property both where it is set and inside "var".
TEST(Scanners, Css) {
    check(
        Language::Css,
        {
            {"a { color: #fff; margin: 12px -1.5em 10%; }",
             R"~(Punctuation "{" Property "color" Punctuation ":" Number "#fff" Punctuation ";" Property "margin" Punctuation ":" Number "12px" Number "-1.5em" Number "10%" Punctuation ";" Punctuation "}")~"},
            {".card > #main:hover::before {}",
             R"~(Type ".card" Punctuation ">" Type "#main" Keyword ":hover::before" Punctuation "{}")~"},
            {"a { b: rgb(1 2 3) !important }",
             R"~(Punctuation "{" Property "b" Punctuation ":" Function "rgb" Punctuation "(" Number "1" Number "2" Number "3" Punctuation ")" Keyword "!important" Punctuation "}")~"},
            // A nested rule's selector is no declaration.
            {".a { .b:hover { c: d } }",
             R"~(Type ".a" Punctuation "{" Type ".b" Keyword ":hover" Punctuation "{" Property "c" Punctuation ":" Punctuation "}" Punctuation "}")~"},
            {":root { --gap: 4px; x: var(--gap) }",
             R"~(Keyword ":root" Punctuation "{" Property "--gap" Punctuation ":" Number "4px" Punctuation ";" Property "x" Punctuation ":" Function "var" Punctuation "(" Property "--gap" Punctuation ")" Punctuation "}")~"},
            {"@media (min-width: 10px) { /* c */ p { q: 'r' } }",
             R"~(Keyword "@media" Punctuation "(" Keyword ":" Number "10px" Punctuation ")" Punctuation "{" Comment "/* c */" Punctuation "{" Property "q" Punctuation ":" String "'r'" Punctuation "}" Punctuation "}")~"},
        });
}

// The contents of script and style elements are marked as JavaScript and CSS, and the element name
// is matched without regard to case, as the SCRIPT row shows. Punctuation still joins across that
// switch: the semicolon ending the script and the start of the closing tag form one span. Comments
// and CDATA sections swallow the tags inside them.
TEST(Scanners, Markup) {
    // The last row holds the near misses: "<" followed by a space opens no tag and "&;" names no
    // entity, so only "&#x27;" gets a span. An attribute value is a String with or without quotes.
    check(
        Language::Markup,
        {
            {"<p class=\"a\" id=b>x &amp; y & z</p>",
             R"~(Punctuation "<" Keyword "p" Property "class" Punctuation "=" String ""a"" Property "id" Punctuation "=" String "b" Punctuation ">" Number "&amp;" Punctuation "</" Keyword "p" Punctuation ">")~"},
            {"<!-- <b>not a tag</b> -->", R"~(Comment "<!-- <b>not a tag</b> -->")~"},
            {"<![CDATA[ <x> ]]><br/>",
             R"~(String "<![CDATA[ <x> ]]>" Punctuation "<" Keyword "br" Punctuation "/>")~"},
            {"<script>let a = 1;</script>",
             R"~(Punctuation "<" Keyword "script" Punctuation ">" Keyword "let" Punctuation "=" Number "1" Punctuation ";</" Keyword "script" Punctuation ">")~"},
            {"<SCRIPT>f()</SCRIPT>",
             R"~(Punctuation "<" Keyword "SCRIPT" Punctuation ">" Function "f" Punctuation "()</" Keyword "SCRIPT" Punctuation ">")~"},
            {"<style>a{b:c}</style>",
             R"~(Punctuation "<" Keyword "style" Punctuation ">" Punctuation "{" Property "b" Punctuation ":" Punctuation "}</" Keyword "style" Punctuation ">")~"},
            {"<?xml version=\"1.0\"?><!DOCTYPE html>",
             R"~(Punctuation "<?" Keyword "xml" Property "version" Punctuation "=" String ""1.0"" Punctuation "?><!" Keyword "DOCTYPE" Property "html" Punctuation ">")~"},
            {"a < b &#x27; &;", R"~(Number "&#x27;")~"},
        });
}

// Keywords match in either case, and a doubled quote stays inside its string, so 'it''s' is one
// span. A name before "(" is a Function even across a space, which also marks the table name in
// "create table t (", but a known type such as VARCHAR remains a Type. Quoted identifiers and
// placeholders share the Property kind.
TEST(Scanners, Sql) {
    check(
        Language::Sql,
        {
            {"SELECT count(*) FROM t",
             R"~(Keyword "SELECT" Function "count" Punctuation "(*)" Keyword "FROM")~"},
            {"select Name from T where x = 'it''s' and y is NULL",
             R"~(Keyword "select" Keyword "from" Keyword "where" Punctuation "=" String "'it''s'" Keyword "and" Keyword "is" Number "NULL")~"},
            {"create table t (id integer, v VARCHAR(10))",
             R"~(Keyword "create" Keyword "table" Function "t" Punctuation "(" Type "integer" Punctuation "," Type "VARCHAR" Punctuation "(" Number "10" Punctuation "))")~"},
            {"\"quoted\" `b` ? :name $1 @v",
             R"~(Property ""quoted"" Property "`b`" Property "?" Property ":name" Property "$1" Property "@v")~"},
            {"-- c\n/* d */ SUM (x)",
             R"~(Comment "-- c" Comment "/* d */" Function "SUM" Punctuation "(" Punctuation ")")~"},
        });
}

// Only a word in command position is a Function, and its arguments stay plain. That position
// survives a leading assignment and "sudo", returns after a pipe, "then" or "do", and is open at
// the start of a command substitution. A backslash before the line feed continues the command, so
// "-l" on the next line is still an argument.
TEST(Scanners, Shell) {
    // A here-document body starts on the line after the operator, so "x" behind 'END' is still an
    // ordinary argument. Body and closing word make one String, and "$a" is not marked inside the
    // quoted form. With "<<-" the closing word may be indented by tabs. "<<<" has no body, and "#"
    // inside a word, as in "a#b", starts no comment.
    check(
        Language::Shell,
        {
            {"FOO=bar ls -la", R"~(Property "FOO" Punctuation "=" Function "ls")~"},
            {"cat f | grep x", R"~(Function "cat" Punctuation "|" Function "grep")~"},
            {"sudo rm -rf /", R"~(Function "sudo" Function "rm")~"},
            {"cat <<-EOF\n\tbody\n\tEOF\necho",
             R"~(Function "cat" Punctuation "<<-" String "EOF" String "	body
	EOF" Function "echo")~"},
            {"cat <<< word", R"~(Function "cat" Punctuation "<<<")~"},
            {"cat <<'END' x\n$a\nEND", R"~(Function "cat" Punctuation "<<" String "'END'" String "$a
END")~"},
            {"echo $? ${HOME} $x", R"~(Function "echo" Property "$?" Property "${HOME}" Property "$x")~"},
            {"echo \"a $(date +%s) b\"",
             R"~(Function "echo" String ""a " Punctuation "$(" Function "date" Punctuation ")" String " b"")~"},
            {"if [ -f x ]; then echo 1; fi",
             R"~(Keyword "if" Punctuation "[" Punctuation "];" Keyword "then" Function "echo" Number "1" Punctuation ";" Keyword "fi")~"},
            {"for i in 1 2; do x; done # c",
             R"~(Keyword "for" Keyword "in" Number "1" Number "2" Punctuation ";" Keyword "do" Function "x" Punctuation ";" Keyword "done" Comment "# c")~"},
            {"a=`b c` 'q' a#b",
             R"~(Property "a" Punctuation "=`" Function "b" Punctuation "`" String "'q'")~"},
            {"ls \\\n  -l", R"~(Function "ls")~"},
        });
}

TEST(Scanners, Yaml) {
    // A block scalar gives one String per line, without its indentation and with nothing for blank
    // lines, and ends at the first line indented less, here "next" or the second "-". A document
    // marker counts only at the start of a line; indented, "---" is a String.
    check(
        Language::Yaml,
        {
            {"key: value", R"~(Property "key" Punctuation ":" String "value")~"},
            {"a: Yes\nb: 0x1F\nc: -1.5e3\nd: ~\ne: 12ab",
             R"~(Property "a" Punctuation ":" Number "Yes" Property "b" Punctuation ":" Number "0x1F" Property "c" Punctuation ":" Number "-1.5e3" Property "d" Punctuation ":" Number "~" Property "e" Punctuation ":" String "12ab")~"},
            {"text: |\n  line one\n\n  line two\nnext: 1",
             R"~(Property "text" Punctuation ":" Punctuation "|" String "line one" String "line two" Property "next" Punctuation ":" Number "1")~"},
            {"---\n  ---\n...", R"~(Punctuation "---" String "---" Punctuation "...")~"},
            {"- a: 1\n  - [x, y: z]",
             R"~(Punctuation "-" Property "a" Punctuation ":" Number "1" Punctuation "-" Punctuation "[" String "x" Punctuation "," Property "y" Punctuation ":" String "z" Punctuation "]")~"},
            {"\"q k\": &anchor !tag *alias # note",
             R"~(Property ""q k"" Punctuation ":" Type "&anchor" Type "!tag" Type "*alias" Comment "# note")~"},
            {"url: http://x#y", R"~(Property "url" Punctuation ":" String "http://x#y")~"},
            {"- >-\n  folded\n- b",
             R"~(Punctuation "-" Punctuation ">-" String "folded" Punctuation "-" String "b")~"},
        });
}

// Some words depend on context: "match cmd:" is a Keyword but "match = 1" is a plain name, and "@"
// marks a decorator at the start of a line but an operator after an operand. In an f-string,
// single braces switch to code, where even a nested string is marked, while doubled braces remain
// literal text. A single-quoted string left open stops at the line feed, and a triple-quoted one
// runs past it.
TEST(Scanners, Python) {
    check(
        Language::Python,
        {
            {"@dataclass\nclass Point(Base):",
             R"~(Keyword "@dataclass" Keyword "class" Type "Point" Punctuation "(" Type "Base" Punctuation "):")~"},
            {"x = a @b", R"~(Punctuation "=" Punctuation "@")~"},
            {"def area(self): return self.w * 2",
             R"~(Keyword "def" Function "area" Punctuation "(" Keyword "self" Punctuation "):" Keyword "return" Keyword "self" Punctuation "." Punctuation "*" Number "2")~"},
            {"obj.attr obj.call()", R"~(Punctuation "." Punctuation "." Function "call" Punctuation "()")~"},
            {"f\"a{x + 1}b {{c}}\"",
             R"~(String "f"a" Punctuation "{" Punctuation "+" Number "1" Punctuation "}" String "b {{c}}"")~"},
            {"f'{d[\"k\"]}'",
             R"~(String "f'" Punctuation "{" Punctuation "[" String ""k"" Punctuation "]}" String "'")~"},
            {"match cmd:\n    case [x]:\n        pass",
             R"~(Keyword "match" Punctuation ":" Keyword "case" Punctuation "[" Punctuation "]:" Keyword "pass")~"},
            {"match = 1", R"~(Punctuation "=" Number "1")~"},
            {"'''a\nb''' rb'x' None MAX_N int(s)", R"~(String "'''a
b'''" String "rb'x'" Number "None" Number "MAX_N" Type "int" Punctuation "(" Punctuation ")")~"},
            {"# c\n'open\nx", R"~(Comment "# c" String "'open")~"},
        });
}

// A line is marked whole or not at all, and a context line gets nothing. A bare "---" counts as a
// deleted line, unlike the header "--- a/x". The carriage return of a CRLF ending stays outside
// the span, so a line holding only CRLF yields none.
TEST(Scanners, Diff) {
    check(
        Language::Diff,
        {
            {"diff --git a b\nindex 1..2\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n ctx\n-old\n+new\n---\n\\ No "
             "newline",
             R"~(Comment "diff --git a b" Comment "index 1..2" Comment "--- a/x" Comment "+++ b/x" Comment "@@ -1 +1 @@" Deleted "-old" Inserted "+new" Deleted "---" Comment "\ No newline")~"},
            {"+a\r\n-b\r\n\r\n", R"~(Inserted "+a" Deleted "-b")~"},
        });
}

} // namespace
} // namespace quarn_kit::syntax::scan
