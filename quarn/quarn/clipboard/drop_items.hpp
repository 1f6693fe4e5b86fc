#pragma once
// What a drag from another program carries, read from the types it offers: local files (a URI
// list), a file the source saves where it is told (direct save), or image data to be written to
// a file. The names an element sees while the drag hovers, and the names the written files get.
// No X calls here, so the rules are tested as tables.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::clipboard::drop_items {

struct ImageType {
    std::string_view target;
    std::string_view extension;
};

// Image data a drop takes, in the order it prefers them; TIFF is written as PNG.
inline constexpr ImageType IMAGE_TYPES[] = {{"image/png", "png"},   {"image/jpeg", "jpg"},
                                            {"image/gif", "gif"},   {"image/webp", "webp"},
                                            {"image/heic", "heic"}, {"image/tiff", "png"}};
inline constexpr std::string_view TIFF = "image/tiff";
// The extension a file saved on request shows while the drag hovers when the name its source
// proposed has none: that of the first type the source offers beside the promise that this
// table names.
inline constexpr ImageType PROMISED_TYPES[] = {
    {"image/png", "png"},       {"image/jpeg", "jpg"},
    {"image/tiff", "tiff"},     {"image/heic", "heic"},
    {"application/pdf", "pdf"}, {"video/mp4", "mp4"},
    {"text/plain", "txt"},      {"text/plain;charset=utf-8", "txt"},
    {"UTF8_STRING", "txt"},     {"image/gif", "gif"},
    {"image/webp", "webp"},     {"video/quicktime", "mov"}};
// A source that writes the file itself where the target says (the direct-save protocol).
inline constexpr std::string_view DIRECT_SAVE = "XdndDirectSave0";
// The address of a dragged image, as browsers offer it: UTF-16, the URL then its title.
inline constexpr std::string_view MOZ_URL = "text/x-moz-url";

enum class Kind { Nothing, Files, Promise, Data };

struct Plan {
    Kind kind = Kind::Nothing;
    ImageType image{}; // for data; for a promise, the offered type that names its extension
};

// Files when the drag's URI list named local files; else a direct save; else the first image
// type of the table that the drag offers (the table's order, not the drag's).
Plan plan(bool has_files, std::span<const std::string> types);

// The name an element sees for a promise or image data while the drag hovers: "Image.png";
// "File" or "File.txt" after the extension of the name the source proposed, else of the type
// it offers beside the promise.
std::string hover_name(const Plan& p, std::string_view proposed = {});

// The stem of a written image: the last segment of the source URL's path, without its
// extension, query or fragment, kept to 80 characters with NUL, ':' and '\' dropped; "Image"
// when there is none or it begins with a dot. No percent-decoding.
std::string stem_from_url(std::string_view url);

// The image's address: the first line of a text/x-moz-url offer (UTF-16, either byte order),
// else the first URL of the URI list; none without either.
std::optional<std::string> source_url(std::string_view moz_url, std::string_view uri_list);

// The file name a direct-save source proposed, made safe to create in the drops folder: its
// last path segment, NUL and control characters dropped, at most 255 bytes; "File" when
// nothing usable is left.
std::string proposed_file_name(std::string_view proposed);

} // namespace quarn::clipboard::drop_items
