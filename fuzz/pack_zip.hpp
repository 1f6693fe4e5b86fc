#pragma once
// Packing data into a well-formed .mochi archive in memory, for the archive fuzz target
// and the program that writes its seed corpus.

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

struct Layout {
    std::vector<std::string> data_entries; // each gets the data; the first of them is read
    std::vector<std::string> others;       // folders (ending in "/") and attachments
    const char* bare_name;                 // the bare file that must read the same
    std::uint64_t attachments;
};

inline const Layout LAYOUTS[] = {
    {{"data.json"}, {}, "data.json", 0},
    {{"data.edn"}, {}, "data.edn", 0},
    // A JSON entry wins over an EDN one whatever their order.
    {{"export/DATA.JSON", "data.edn"}, {"media/", "media/a.png"}, "data.json", 1},
    {{"Export/Data.EDN"}, {"notes.txt", "media/", "b\\"}, "x.edn", 1},
};

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "mochi_archive: %s\n", what);
    std::abort();
}

// The archive libzip writes for the data under the layout, as bytes.
inline std::string pack(std::string_view data, const Layout& layout, bool deflate) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!out)
        fail("no zip source");
    zip_source_keep(out);
    zip_t* z = zip_open_from_source(out, ZIP_TRUNCATE, &error);
    if (!z)
        fail("can't write a zip");
    // Attachments are stored: every deflated entry costs a fresh compressor, which would
    // take most of the time of a run.
    auto add = [&](const std::string& name, std::string_view bytes, bool compress) {
        if (!name.empty() && name.back() == '/') {
            if (zip_dir_add(z, name.c_str(), ZIP_FL_ENC_UTF_8) < 0)
                fail("zip_dir_add");
            return;
        }
        zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        const zip_int64_t index = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
        if (index < 0 || zip_set_file_compression(z, static_cast<zip_uint64_t>(index),
                                                  compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0)
            fail("zip_file_add");
    };
    for (const std::string& name : layout.data_entries)
        add(name, data, deflate);
    for (const std::string& name : layout.others)
        add(name, "attachment", false);
    if (zip_close(z) != 0)
        fail("zip_close");

    std::string bytes;
    if (zip_source_open(out) != 0 || zip_source_seek(out, 0, SEEK_END) != 0)
        fail("can't read the zip back");
    bytes.resize(static_cast<std::size_t>(zip_source_tell(out)));
    if (zip_source_seek(out, 0, SEEK_SET) != 0 ||
        zip_source_read(out, bytes.data(), bytes.size()) != static_cast<zip_int64_t>(bytes.size()))
        fail("can't read the zip back");
    zip_source_close(out);
    zip_source_free(out);
    zip_error_fini(&error);
    return bytes;
}

} // namespace fuzz
