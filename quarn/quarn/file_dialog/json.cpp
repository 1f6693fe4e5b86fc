/*
 * Writes a pending file dialog as one JSON object: `to_json` supplies the string, `write_json` the
 * members and `kind_name` the word for the kind.
 */
#include "quarn/quarn/file_dialog/json.hpp"

#include "base/json/write.hpp"

namespace quarn::file_dialog {

const char* kind_name(Kind kind) {
    switch (kind) {
    case Kind::Save:
        return "save";
    case Kind::Folder:
        return "folder";
    // Open shares the return below with values outside the enumerators.
    case Kind::Open:
        break;
    }
    return "open";
}

void write_json(base::json::Writer& w, const Pending& dialog) {
    w.begin_object();
    if (dialog.directory)
        w.member("directory", *dialog.directory);
    if (dialog.file_name)
        w.member("fileName", *dialog.file_name);
    // Unlike the optional members, this one is written even without filters, as an empty array.
    w.key("filters");
    w.begin_array();
    for (const Filter& f : dialog.filters) {
        w.begin_object();
        w.key("extensions");
        w.begin_array();
        for (const std::string& e : f.extensions)
            w.string(e);
        w.end_array();
        w.member("name", f.name);
        w.end_object();
    }
    w.end_array();
    w.member("kind", std::string_view(kind_name(dialog.kind)));
    w.member("title", dialog.title);
    w.end_object();
}

std::string to_json(const Pending& dialog) {
    std::string out;
    // The writer appends straight to `out`.
    base::json::Writer w(out);
    write_json(w, dialog);
    return out;
}

} // namespace quarn::file_dialog
