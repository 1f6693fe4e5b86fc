// rich-html sanitize|import|export: filters HTML from standard input to standard output.
//   sanitize  the clipboard sanitiser's output
//   import    the model the import builds, as text with its blocks, soft breaks and marks
//   export    the import's model written back as HTML (its whole text)

#include <iostream>
#include <iterator>
#include <string>

#include "quarn/quarn/clipboard/sanitize.hpp"
#include "quarn/quarn/edit/html_export.hpp"
#include "quarn/quarn/edit/html_import.hpp"

namespace {

constexpr const char* MARK_NAMES[] = {"bold", "italic", "underline", "strike", "code", "link", "pill"};
constexpr const char* BLOCK_NAMES[] = {"paragraph", "bulleted", "numbered", "quote", "code"};

// One line per paragraph: its block, "soft" when it continues the one before, and its text;
// then one line per mark.
void print_model(const quarn::edit::TextEdit& e) {
    for (const auto& p : e.paragraphs()) {
        std::cout << BLOCK_NAMES[static_cast<int>(p.kind)];
        if (quarn::edit::model::is_list(p.kind))
            std::cout << "/" << int(p.depth);
        if (p.soft)
            std::cout << " soft";
        std::cout << " |" << e.text().substr(p.start, p.end - p.start) << "|\n";
    }
    for (const auto& m : e.marks) {
        std::cout << "mark " << MARK_NAMES[static_cast<int>(m.kind)] << " " << m.start << ".." << m.end;
        if (quarn::edit::model::has_payload(m.kind))
            std::cout << " |" << m.value << "|";
        std::cout << "\n";
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 2 ? argv[1] : "";
    if (mode != "sanitize" && mode != "import" && mode != "export") {
        std::cerr << "usage: rich-html sanitize|import|export < in.html > out\n";
        return 2;
    }
    const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    if (mode == "sanitize") {
        std::cout << quarn::clipboard::sanitize::sanitize_html(input).view();
        return 0;
    }
    const auto edit = quarn::edit::html_import::parse_html(input);
    if (mode == "import")
        print_model(edit);
    else
        std::cout << quarn::edit::html_export::write_html(edit, 0, edit.text().size()).view() << "\n";
    return 0;
}
