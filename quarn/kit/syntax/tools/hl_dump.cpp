// hl-dump --lang L FILE: highlights FILE as language L (any name a code fence may carry) and
// prints one JSON line per span: its start, end, kind and text.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "base/json/write.hpp"
#include "quarn/kit/syntax/highlighter.hpp"

namespace {

// Status 2 stands for a bad command line, 1 for a file that can't be opened.
int usage() {
    std::fputs("usage: hl-dump --lang L FILE\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string_view language, path;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // A `--lang` with nothing after it fails this test, then the next one because of its
        // dashes, and so ends in the usage text. A second path ends there too, while a repeated
        // `--lang` replaces the earlier one.
        if (arg == "--lang" && i + 1 < argc)
            language = argv[++i];
        else if (path.empty() && !arg.starts_with("--"))
            path = arg;
        else
            return usage();
    }
    // A view that was never assigned has a null pointer, which tells a missing `--lang` from one
    // given an empty name.
    if (path.empty() || language.data() == nullptr)
        return usage();
    // Binary mode keeps line endings as they are, so the printed offsets are byte offsets in the
    // file.
    std::ifstream in{std::string(path), std::ios::binary};
    if (!in) {
        std::fprintf(stderr, "hl-dump: can't read %s\n", std::string(path).c_str());
        return 1;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string code = buffer.str();

    auto spans = quarn_kit::syntax::Highlighter{}.highlight(language, code);
    std::string out;
    for (const auto& s : *spans) {
        out += "{\"start\":";
        base::json::append_integer(out, static_cast<std::uint64_t>(s.start));
        out += ",\"end\":";
        base::json::append_integer(out, static_cast<std::uint64_t>(s.end));
        out += ",\"kind\":";
        base::json::append_string(out, quarn_kit::syntax::token_kind_name(s.style.kind));
        out += ",\"text\":";
        base::json::append_string(out, std::string_view(code).substr(s.start, s.end - s.start));
        out += "}\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
