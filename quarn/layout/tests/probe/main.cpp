// quarn-layout-probe: reads one layout document on stdin and prints the root's layout as
// JSON, unrounded, or rounded with --rounded. Bad input: one line on stderr, exit 2.

#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include "quarn/layout/tests/probe/fixture.hpp"

int main(int argc, char** argv) {
    bool rounded = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounded") == 0) {
            rounded = true;
        } else {
            std::fprintf(stderr, "usage: quarn-layout-probe [--rounded] < document.json\n");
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
