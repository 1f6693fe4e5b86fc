#pragma once
// A file dialog as the tooling's state shows it.

#include <cstdint>
#include <string>

#include "quarn/quarn/el/file_dialog.hpp"

namespace base::json {
class Writer;
}

namespace quarn::file_dialog {

// "open", "save" or "folder"; anything else reads as "open".
const char* kind_name(Kind kind);

// "directory" and "fileName" only when asked for, then "filters", "kind" and "title"; keys
// sorted.
void write_json(base::json::Writer& w, const Pending& dialog);
std::string to_json(const Pending& dialog);

} // namespace quarn::file_dialog
