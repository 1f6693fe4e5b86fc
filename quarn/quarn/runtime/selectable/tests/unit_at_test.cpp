/*
 * Checks the byte range chosen for a caret, word or line press, with cases for empty text, offsets
 * past the end, line ends and characters of several bytes.
 */
#include "quarn/quarn/runtime/selectable/unit_at.hpp"

#include <gtest/gtest.h>

namespace {

using quarn::runtime::selectable::SelectUnit;
using quarn::runtime::selectable::unit_at;

TEST(SelectUnitAt, RangesAroundAnOffset) {
    struct Case {
        std::string_view text;
        std::size_t offset;
        SelectUnit unit;
        std::size_t start, end;
    };
    // Offsets count bytes: in "héllo wörld" the "ö" takes bytes 8 and 9, so offset 9 falls inside
    // it and the word is 7 to 13. In "a\n\nb" the feed at 2 follows another feed, so the blank
    // line selects itself as 2 to 3 and does not step back to a word.
    const Case cases[] = {
        {"", 5, SelectUnit::Word, 0, 0},
        {"", 0, SelectUnit::Line, 0, 0},
        {"abc", 9, SelectUnit::Caret, 3, 3},
        {"abc", 9, SelectUnit::Word, 0, 3},
        {"one two", 3, SelectUnit::Word, 3, 4},
        {"one two", 4, SelectUnit::Word, 4, 7},
        {"one two", 0, SelectUnit::Word, 0, 3},
        {"one two", 7, SelectUnit::Word, 4, 7},
        {"one, two", 3, SelectUnit::Word, 3, 4},
        {"word\nnext", 4, SelectUnit::Word, 0, 4},
        {"a\n\nb", 2, SelectUnit::Word, 2, 3},
        {"ab\r\ncd", 2, SelectUnit::Word, 0, 2},
        {"ab\r\ncd", 3, SelectUnit::Word, 0, 2}, // on the LF of a CRLF: back past the CR
        {"ab\ncd", 1, SelectUnit::Line, 0, 3},
        {"ab\ncd", 4, SelectUnit::Line, 3, 5},
        {"ab\ncd", 9, SelectUnit::Line, 3, 5},
        {"ab\n", 2, SelectUnit::Line, 0, 3},
        {"héllo wörld", 2, SelectUnit::Caret, 1, 1}, // inside "é": its start
        {"héllo wörld", 2, SelectUnit::Word, 0, 6},
        {"héllo wörld", 9, SelectUnit::Word, 7, 13},
        {"can't stop", 2, SelectUnit::Word, 0, 5},
        {"3.14 pi", 1, SelectUnit::Word, 0, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unit_at(c.text, c.offset, c.unit), std::make_pair(c.start, c.end))
            << "'" << c.text << "' @" << c.offset << " unit " << static_cast<int>(c.unit);
}

} // namespace
