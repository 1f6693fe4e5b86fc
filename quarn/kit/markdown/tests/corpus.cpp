/*
 * Reads CommonMark-style example files for the tests and sorts the examples by section name.
 * `read` walks a file line by line through three states: outside an example, in its Markdown, and
 * in its expected HTML. A missing file gives an empty list.
 */
#include "quarn/kit/markdown/tests/corpus.hpp"

#include <fstream>
#include <sstream>

namespace quarn_kit::markdown::corpus {

std::vector<Example> read(const std::string& dir, const std::string& file) {
    std::ifstream in(dir + "/" + file + ".txt", std::ios::binary);
    std::vector<Example> out;
    if (!in)
        return out;
    const std::string fence(32, '`');
    std::string line, section;
    enum { Outside, Markdown, Html } state = Outside;
    Example cur;
    auto restore_tabs = [](std::string s) {
        // The files write tabs as U+2192, which takes three bytes in UTF-8.
        for (std::size_t p; (p = s.find("\u2192")) != std::string::npos;)
            s.replace(p, 3, "\t");
        return s;
    };
    while (std::getline(in, line)) {
        if (state == Outside) {
            if (line.starts_with(fence + " example")) {
                // Numbers start at 1 and count every example, in scope or not.
                cur = Example{file, int(out.size()) + 1, section, {}, {}};
                state = Markdown;
            } else if (line.starts_with("#")) {
                // "## Tabs" gives "Tabs". Only lines outside examples get here, so headings in an
                // example's Markdown leave the section alone.
                std::size_t p = line.find_first_not_of('#');
                section = p == std::string::npos ? "" : line.substr(p + 1);
            }
        } else if (state == Markdown) {
            if (line == ".")
                state = Html;
            else
                cur.markdown += restore_tabs(line) + "\n";
        } else {
            if (line == fence) {
                out.push_back(std::move(cur));
                state = Outside;
            } else {
                cur.html += restore_tabs(line) + "\n";
            }
        }
    }
    return out;
}

bool in_scope(const Example& e) {
    return e.section != "HTML blocks" && e.section != "Raw HTML" &&
           e.section != "Disallowed Raw HTML (extension)" && e.section != "HTML tag filter" &&
           e.section != "Footnotes";
}

bool wants_autolinks(const Example& e) {
    return e.section == "Autolinks (extension)" ||
           (e.file == "extensions" && (e.section == "Autolinks" || e.section == "Interop"));
}

} // namespace quarn_kit::markdown::corpus
