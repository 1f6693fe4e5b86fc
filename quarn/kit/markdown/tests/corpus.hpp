#pragma once
// The published CommonMark examples: Markdown in, HTML out, with the section each is in.

#include <string>
#include <vector>

namespace quarn_kit::markdown::corpus {

struct Example {
    std::string file;    // "spec", "extensions" or "regression"
    int number = 0;      // 1-based within its file
    std::string section; // the heading above it
    std::string markdown;
    std::string html;
};

// The examples of one file in the corpus folder (tabs written as U+2192 restored).
std::vector<Example> read(const std::string& dir, const std::string& file);

// Whether our model covers the section at all: raw HTML and footnotes are left off.
bool in_scope(const Example& e);

// Sections whose expected output links bare addresses.
bool wants_autolinks(const Example& e);

} // namespace quarn_kit::markdown::corpus
