/*
 * Clamps the range, drops empty ones and forwards the rest to one scanner per language family.
 * Nothing is kept between calls; all results go through the sink.
 */
#include "quarn/kit/syntax/scan/scan.hpp"

#include <algorithm>

#include "quarn/kit/syntax/scan/c_like.hpp"
#include "quarn/kit/syntax/scan/css.hpp"
#include "quarn/kit/syntax/scan/diff.hpp"
#include "quarn/kit/syntax/scan/markup.hpp"
#include "quarn/kit/syntax/scan/python.hpp"
#include "quarn/kit/syntax/scan/shell.hpp"
#include "quarn/kit/syntax/scan/sql.hpp"
#include "quarn/kit/syntax/scan/yaml.hpp"

namespace quarn_kit::syntax::scan {

void scan(Language language, std::string_view text, std::size_t from, std::size_t to, SpanSink& sink,
          std::uint8_t depth) {
    // The SQL scanner does not clamp again and indexes the text up to `to`, so it relies on this
    // line.
    to = std::min(to, text.size());
    if (from >= to)
        return;
    switch (language) {
    case Language::JavaScript:
    case Language::TypeScript:
    case Language::Tsx:
    case Language::Json:
    case Language::Rust:
    case Language::Swift:
    case Language::Go:
        // Seven languages share this scanner, so it alone is also told which one it is reading.
        return c_like::scan(language, text, from, to, sink, depth);
    case Language::Python:
        return python::scan(text, from, to, sink, depth);
    case Language::Css:
        return css::scan(text, from, to, sink, depth);
    case Language::Shell:
        return shell::scan(text, from, to, sink, depth);
    case Language::Markup:
        return markup::scan(text, from, to, sink, depth);
    case Language::Sql:
        return sql::scan(text, from, to, sink, depth);
    case Language::Yaml:
        // YAML takes no depth because it starts no nested scan.
        return yaml::scan(text, from, to, sink);
    default:
        return diff::scan(text, from, to, sink, depth);
    }
}

} // namespace quarn_kit::syntax::scan
