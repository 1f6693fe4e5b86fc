/*
 * Colours YAML line by line. The outer scan measures each line's leading spaces and hands it to a
 * short-lived Line, which marks the document marker, list dashes and key, then leaves the values
 * to rest(). When a line opens a block scalar with "|" or ">", a column comes back and the outer
 * loop colours the deeper lines below as string without parsing them. That column is all that
 * passes between lines: flow nesting and quotes start afresh on each one.
 */
#include "quarn/kit/syntax/scan/yaml.hpp"

#include "quarn/kit/syntax/scan/routines.hpp"

namespace quarn_kit::syntax::scan::yaml {

namespace {

// Entries must be lower case, because is_word_in_ci lowers only the scanned word.
constexpr std::string_view SCALAR_WORDS[] = {"true", "false", "null", "~",     "yes", "no",
                                             "on",   "off",   ".inf", "-.inf", ".nan"};

// The end of the line counts as a blank, and testing it first keeps text[i] in range.
bool ends_token(std::string_view text, std::size_t i, std::size_t end) {
    return i >= end || text[i] == ' ' || text[i] == '\t' || text[i] == '\r';
}

bool is_number(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    // The prefix alone decides; the digits after it are not checked.
    if (s.size() - i >= 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'o'))
        return true;
    if (i >= s.size() || !is_digit(static_cast<unsigned char>(s[i])))
        return false;
    // After a first digit the check is loose: "1.5e-3" passes and so does "1-2-3", but "12ab" does
    // not.
    for (++i; i < s.size(); ++i) {
        char c = s[i];
        if (!is_digit(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.' && c != '_' &&
            c != 'E' && c != 'e')
            return false;
    }
    return true;
}

class Line {
  public:
    Line(std::string_view text, std::size_t start, std::size_t end, SpanSink& sink)
        : text_(text), start_(start), end_(end), sink_(sink) {}

    // Scans the line; returns the column a block scalar opened on it is indented from, if any.
    std::optional<std::size_t> scan(std::size_t indent) {
        std::size_t p = start_ + indent;
        // Columns are relative to the line start, to compare with the indent of later lines.
        std::size_t anchor_column = indent;
        if (indent == 0 && (starts_with_at(text_, p, end_, "---") || starts_with_at(text_, p, end_, "...")) &&
            ends_token(text_, p + 3, end_)) {
            sink_.push(p, p + 3, TokenKind::Punctuation);
            p = skip_blanks(text_, p + 3, end_);
        }
        // Takes nested list items in one go: "- - a" has dashes at columns 0 and 2 and leaves the
        // anchor at 2. In "-5" no blank follows, so it stays a value.
        while (p < end_ && text_[p] == '-' && ends_token(text_, p + 1, end_)) {
            sink_.push(p, p + 1, TokenKind::Punctuation);
            anchor_column = p - start_;
            p = skip_blanks(text_, p + 1, end_);
        }
        std::size_t content = p;
        // In "- name: |" the key moves the anchor from 0 to 2, so the block needs lines indented
        // by at least 3.
        if (std::size_t after = key(p); after != p) {
            anchor_column = p - start_;
            p = after;
        }
        return rest(p, content, anchor_column);
    }

  private:
    // A key at `p` with its ":"; returns the offset after the ":", or `p` when there is none.
    std::size_t key(std::size_t p) {
        if (p >= end_)
            return p;
        char c = text_[p];
        if (c == '"' || c == '\'') {
            std::size_t e = quoted_end(text_, p, end_, true);
            std::size_t colon = skip_blanks(text_, e, end_);
            // Nothing is pushed before the ":" is confirmed; a quoted value without one is left
            // for rest() to colour as a string.
            if (colon < end_ && text_[colon] == ':' && ends_token(text_, colon + 1, end_)) {
                sink_.push(p, e, TokenKind::Property);
                sink_.push(colon, colon + 1, TokenKind::Punctuation);
                return colon + 1;
            }
            return p;
        }
        // None of these can begin a plain key; rest() handles them.
        if (std::string_view("#{|!%&*>?@[`").find(c) != std::string_view::npos)
            return p;
        for (std::size_t q = p; q < end_; ++q) {
            // A comment starts here, so a ":" inside it must not make a key.
            if (text_[q] == '#' && q > p && (text_[q - 1] == ' ' || text_[q - 1] == '\t'))
                return p;
            // Needing a blank or line end after the ":" makes "a:b" no key, while "a:b: 1" has the
            // key "a:b".
            if (text_[q] == ':' && ends_token(text_, q + 1, end_)) {
                std::size_t k = q;
                // Drops the blanks before the ":" so that "a : 1" marks only "a".
                while (k > p && (text_[k - 1] == ' ' || text_[k - 1] == '\t'))
                    --k;
                sink_.push(p, k, TokenKind::Property);
                sink_.push(q, q + 1, TokenKind::Punctuation);
                return q + 1;
            }
        }
        return p;
    }

    std::optional<std::size_t> rest(std::size_t p, std::size_t content, std::size_t anchor_column) {
        // Count of open brackets and braces on this line. Closers and commas are punctuation only
        // while it is above zero, so it never drops below zero.
        std::size_t flow = 0;
        while (p < end_ && !sink_.full) {
            char c = text_[p];
            if (c == ' ' || c == '\t' || c == '\r') {
                ++p;
            } else if (c == '!' || c == '&' || c == '*') {
                std::size_t e = p + 1;
                while (e < end_ && !is_space(byte_at(text_, e)) && text_[e] != ',' && text_[e] != ']' &&
                       text_[e] != '}')
                    ++e;
                sink_.push(p, e, TokenKind::Type);
                p = e;
            } else if (c == '"' || c == '\'') {
                std::size_t e = quoted_end(text_, p, end_, true);
                sink_.push(p, e, TokenKind::String);
                p = e;
            } else if (c == '#' && (p == content || text_[p - 1] == ' ' || text_[p - 1] == '\t')) {
                sink_.push(p, end_, TokenKind::Comment);
                p = end_;
            } else if (c == ':' || c == '[' || c == '{' || ((c == ']' || c == '}' || c == ',') && flow > 0)) {
                if (c == '[' || c == '{')
                    ++flow;
                else if (c == ']' || c == '}')
                    --flow;
                sink_.push(p, p + 1, TokenKind::Punctuation);
                ++p;
            } else if ((c == '|' || c == '>') && flow == 0) {
                std::size_t e = p + 1;
                // Takes the indentation digit and the "+" or "-" after the sign, as in "|2-".
                while (e < end_ && (text_[e] == '+' || text_[e] == '-' || is_digit(byte_at(text_, e))))
                    ++e;
                sink_.push(p, e, TokenKind::Punctuation);
                // Skipping a CR lets a CR LF line count as ended after the header.
                std::size_t after = skip_blanks(text_, e, end_);
                if (after < end_ && text_[after] == '\r')
                    ++after;
                // Only a comment set off by a blank may follow a block header. With other text
                // after it, scanning resumes behind the sign and no block opens.
                if (after >= end_ || (text_[after] == '#' && after > e)) {
                    if (after < end_)
                        sink_.push(after, end_, TokenKind::Comment);
                    return anchor_column;
                }
                p = e;
            } else {
                p = plain_scalar(p, flow);
            }
        }
        return std::nullopt;
    }

    std::size_t plain_scalar(std::size_t p, std::size_t flow) {
        std::size_t e = p;
        while (e < end_) {
            char c = text_[e];
            if (c == '#' && e > p && (text_[e - 1] == ' ' || text_[e - 1] == '\t'))
                break;
            // Outside a flow collection these bytes belong to the scalar. The e > p test always
            // takes the first byte, so the scan moves on.
            if (flow > 0 && e > p && (c == ',' || c == ':' || c == ']' || c == '}'))
                break;
            ++e;
        }
        // The span is trimmed of trailing blanks, but the untrimmed end is kept for the ":" test
        // and the return.
        std::size_t stop = e;
        while (e > p && (text_[e - 1] == ' ' || text_[e - 1] == '\t' || text_[e - 1] == '\r'))
            --e;
        std::string_view s = text_.substr(p, e - p);
        TokenKind kind = TokenKind::String;
        // In "{a: 1}" the "a" stops at ":" and becomes a property, while "1" stops at "}" and
        // becomes a number.
        if (flow > 0 && stop < end_ && text_[stop] == ':')
            kind = TokenKind::Property;
        else if (is_word_in_ci(s, SCALAR_WORDS) || is_number(s))
            kind = TokenKind::Number;
        sink_.push(p, e, kind);
        return stop > p ? stop : p + 1;
    }

    std::string_view text_;
    std::size_t start_, end_;
    SpanSink& sink_;
};

} // namespace

void scan(std::string_view text, std::size_t from, std::size_t to, SpanSink& sink) {
    to = std::min(to, text.size());
    std::optional<std::size_t> block; // the indentation of an open block scalar
    std::size_t line = from;
    while (line < to && !sink.full) {
        std::size_t end = line_end(text, line, to);
        std::size_t indent = 0;
        // Only spaces count as indentation; a tab ends it.
        while (line + indent < end && text[line + indent] == ' ')
            ++indent;
        if (block) {
            std::size_t first = skip_blanks(text, line, end);
            bool blank = first >= end || (text[first] == '\r' && first + 1 >= end);
            // Blank lines stay in the block whatever their indentation. After "key: |" at column
            // 0, a line indented by 2 is string, and one at column 0 closes the block and is
            // scanned as usual.
            if (blank || indent > *block) {
                if (!blank)
                    sink.push(line + indent, end, TokenKind::String);
                line = end + 1;
                continue;
            }
            block.reset();
        }
        block = Line(text, line, end, sink).scan(indent);
        // Steps over the line feed; on the last line this may pass `to`, which ends the loop.
        line = end + 1;
    }
}

} // namespace quarn_kit::syntax::scan::yaml
