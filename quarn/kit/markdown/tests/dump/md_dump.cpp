// md-dump [--events | --html] [--no-autolinks] FILE: prints the ranged events, the parsed
// Document as JSON, or the Document written back as HTML.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "quarn/kit/markdown/parser.hpp"
#include "quarn/kit/markdown/projection.hpp"
#include "quarn/kit/markdown/tests/dump/json.hpp"

// Reads the flags and one path, loads the file whole and prints it in a single output mode. An
// unknown flag or a second path clears the path and ends the loop, so both lead to the usage
// message. The exit code is 2 for bad usage and 1 for a file that can't be opened or is too long.
int main(int argc, char** argv) {
    using namespace quarn_kit::markdown;
    bool events = false, html = false, autolinks = true;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--events")
            events = true;
        else if (a == "--html")
            html = true;
        else if (a == "--no-autolinks")
            autolinks = false;
        else if (!path && !a.starts_with("--"))
            path = argv[i];
        else
            path = nullptr, i = argc;
    }
    if (!path || (events && html)) {
        std::fprintf(stderr, "usage: md-dump [--events | --html] [--no-autolinks] FILE\n");
        return 2;
    }
    // Binary mode keeps line endings as they are, so printed offsets match the file's bytes.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "md-dump: can't read %s\n", path);
        return 1;
    }
    std::stringstream buf;
    buf << in.rdbuf();
    std::string text = buf.str();
    // Checked first because parse would turn an overlong text into a paragraph holding this
    // message, and the run would look like a success.
    if (auto message = parser::too_long(text)) {
        std::fprintf(stderr, "md-dump: %s: %s\n", path, message->c_str());
        return 1;
    }
    if (events)
        std::cout << dump::events_json(parser::readable(text));
    else if (html)
        std::cout << projection::to_html(parser::parse(text, autolinks));
    else
        std::cout << dump::document_json(parser::parse(text, autolinks));
    return 0;
}
