// quarn-layout-probe: reads one layout document on stdin and prints the root's layout as
// JSON, unrounded, or rounded with --rounded. Bad input: one line on stderr, exit 2.
// With --lines, each line of stdin is a document and each gets one line,
// {"unrounded":…,"rounded":…} or {"error":"…"}: the random sweep and its reducer lay out
// thousands of documents, and one process for all of them is what keeps that quick.

#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include "quarn/layout/tests/probe/fixture.hpp"
#include "quarn/quarn/testing/json.hpp"

namespace {

using quarn::testing::json_string;

int lines() {
    std::string line;
    while (std::getline(std::cin, line)) {
        auto doc = quarn::layout::probe::read_document(line);
        if (!doc) {
            std::printf("{\"error\":%s}\n", json_string(doc.error().message).c_str());
            continue;
        }
        (*doc)->compute();
        std::printf("{\"unrounded\":%s,\"rounded\":%s}\n", (*doc)->dump(false).c_str(),
                    (*doc)->dump(true).c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    bool rounded = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounded") == 0) {
            rounded = true;
        } else if (std::strcmp(argv[i], "--lines") == 0 && argc == 2) {
            return lines();
        } else {
            std::fprintf(stderr, "usage: quarn-layout-probe [--rounded | --lines] < document.json\n");
            return 2;
        }
    }
    const std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    auto doc = quarn::layout::probe::read_document(text);
    if (!doc) {
        std::fprintf(stderr, "quarn-layout-probe: %s\n", doc.error().message.c_str());
        return 2;
    }
    (*doc)->compute();
    std::printf("%s\n", (*doc)->dump(rounded).c_str());
    return 0;
}
