/*
 * Builds .mochi archives and bare data files, reads them back through mochi::read_bytes or
 * mochi::read, and checks the decks, the attachment count or the error. make_zip turns a list of
 * entries into archive bytes with libzip; a test then passes those bytes on, damages them first,
 * or writes them to disk. Limits are passed in small, so that the caps on file size, unpacked size
 * and value count can be reached with little data.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#include <zip.h>

#include "base/test_support/files.hpp"
#include "base/test_support/temp_dir.hpp"
#include "core/import/mochi/read.hpp"

namespace fs = std::filesystem;
namespace mochi = kestrin_core::import::mochi;

namespace {

using base::test_support::TempDir;

using base::test_support::read_file;
using base::test_support::write_file;

struct ZipEntry {
    std::string name; // a name ending in "/" is a folder
    std::string data;
    // A stored entry keeps its bytes readable inside the archive, which ArchiveErrors needs to
    // find and change the text. Folders ignore both this and data.
    bool deflate = true;
};

// An archive written by libzip, as bytes.
std::string make_zip(const std::vector<ZipEntry>& entries) {
    TempDir dir;
    const fs::path path = dir.path / "export.mochi";
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_NE(z, nullptr);
    for (const ZipEntry& e : entries) {
        // The empty check comes first because back() on an empty string is undefined.
        if (!e.name.empty() && e.name.back() == '/') {
            EXPECT_GE(zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_UTF_8), 0);
            continue;
        }
        // The final 0 tells libzip not to free the buffer. It isn't copied either, so entries must
        // stay alive until zip_close has read it.
        zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
        const zip_int64_t index = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
        EXPECT_GE(index, 0) << e.name;
        // The method is set by the index that zip_file_add returned, so the entry has to be added
        // first.
        zip_set_file_compression(z, static_cast<zip_uint64_t>(index),
                                 e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    // libzip compresses and writes the entries only in zip_close, so the file can't be read back
    // before this.
    EXPECT_EQ(zip_close(z), 0);
    return read_file(path);
}

// Overwrites a little-endian field in every local header (PK\3\4) and central directory
// entry (PK\1\2) of an archive.
void patch_headers(std::string& zip, std::size_t local_offset, std::size_t central_offset,
                   std::uint32_t value, int width) {
    // Writes the low byte first: 99 with a width of 2 becomes 63 00 in hex, and 10 with a width of
    // 4 becomes 0A 00 00 00.
    auto put = [&](std::size_t at) {
        for (int b = 0; b < width; ++b)
            zip[at + b] = static_cast<char>((value >> (8 * b)) & 0xFF);
    };
    // Offsets count from the start of the signature. The search looks at all bytes, not just at
    // headers, so the data of an entry must not contain either signature.
    for (std::size_t at = zip.find("PK\x03\x04"); at != std::string::npos;
         at = zip.find("PK\x03\x04", at + 4))
        put(at + local_offset);
    for (std::size_t at = zip.find("PK\x01\x02"); at != std::string::npos;
         at = zip.find("PK\x01\x02", at + 4))
        put(at + central_offset);
}

// Transit JSON, where an array starting with "^ " is a map and "~:" marks a keyword. The deck name
// differs from those given to edn_deck, so a test can tell which entry was read.
const std::string JSON_DECK = R"(["^ ","~:decks",[["^ ","~:id","j","~:name","From JSON"]]])";
// The name goes into the EDN string unescaped, so it must not hold a quote or a backslash.
std::string edn_deck(std::string_view name) {
    return "{:decks [{:id \"e\" :name \"" + std::string(name) + "\"}]}";
}

// A JSON entry beats an EDN one wherever it stands; among several, the last JSON but the first EDN
// is taken. Attachments leave out folders and every data entry, even those not chosen: in the
// first case only a.png and notes.txt count, which makes 2.
TEST(MochiRead, ChoosesTheDataEntry) {
    struct Case {
        std::string name;
        std::vector<ZipEntry> entries;
        std::string deck;
        std::uint64_t attachments;
    };
    const Case cases[] = {
        {"json wins over edn in any folder and case",
         {{"data.edn", edn_deck("EDN"), false},
          {"media/", ""},
          {"export/DATA.JSON", JSON_DECK},
          {"media/a.png", "png"},
          {"notes.txt", "x", false}},
         "From JSON",
         2},
        {"the first edn", {{"data.edn", edn_deck("first")}, {"x/Data.Edn", edn_deck("second")}}, "first", 0},
        {"the last json",
         {{"a/data.json", JSON_DECK}, {"b/data.json", R"({"~:decks":[{"~:name":"last"}]})", false}},
         "last",
         0},
        {"backslash folders are not counted", {{"data.edn", edn_deck("E")}, {"folder\\", ""}}, "E", 0},
    };
    for (const auto& c : cases) {
        auto got = mochi::read_bytes(make_zip(c.entries), "/x/export.mochi");
        ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().message;
        // Stops the test before decks[0] is read from an empty list.
        ASSERT_EQ(got->decks.size(), 1u) << c.name;
        EXPECT_EQ(got->decks[0].name, c.deck) << c.name;
        EXPECT_EQ(got->attachments, c.attachments) << c.name;
    }
}

TEST(MochiRead, ArchiveErrors) {
    std::string bad_crc = make_zip({{"data.edn", edn_deck("E"), false}});
    // Index 3 is the e of "{:decks", so the stored text becomes "{:dXcks" while the recorded
    // checksum stays that of the old text.
    bad_crc[bad_crc.find("{:decks") + 3] = 'X';

    std::string unsupported = make_zip({{"data.edn", edn_deck("E")}, {"a.png", "png"}});
    // Compression method 99 in the headers of every entry: none can be opened.
    patch_headers(unsupported, 8, 10, 99, 2);

    struct Case {
        std::string name;
        std::string bytes;
        std::string message_prefix;
    };
    const Case cases[] = {
        {"not an archive", "PK but nothing else", "this .mochi file couldn't be opened: "},
        {"no data entry", make_zip({{"media/", ""}, {"notes.txt", "x"}}),
         "this .mochi file has no data.json or data.edn in it"},
        {"data not UTF-8", make_zip({{"data.json", "[\"\xFF\"]"}}),
         "couldn't read the data in this .mochi file: it isn't UTF-8 text"},
        {"checksum mismatch", bad_crc, "couldn't read the data in this .mochi file: "},
        {"entry that can't be opened", unsupported, "this .mochi file couldn't be opened: "},
        {"JSON error", make_zip({{"data.json", "[1,"}}), "data.json isn't JSON: "},
        {"EDN error", make_zip({{"data.edn", "{:a"}}), "data.edn isn't valid EDN: missing } at byte 3"},
        {"root not a map", make_zip({{"data.edn", "[]"}}), "this isn't a Mochi export"},
    };
    for (const auto& c : cases) {
        auto got = mochi::read_bytes(c.bytes, "/x/export.mochi");
        ASSERT_FALSE(got.ok()) << c.name;
        EXPECT_EQ(got.error().code, base::Code::InvalidParams) << c.name;
        // rfind with position 0 can match only at the start, so this is a prefix test. It leaves
        // the rest of the message open, such as the detail given after the colon.
        EXPECT_EQ(got.error().message.rfind(c.message_prefix, 0), 0u)
            << c.name << ": " << got.error().message;
    }
}

TEST(MochiRead, UnpackedSizeIsCapped) {
    // The second limit caps the unpacked size: 64 << 10 is 65536, the number in the message below.
    // The padding alone is 102400 bytes.
    const mochi::Limits limits{1 << 20, 64 << 10};
    // Declared honestly, but over the limit.
    const std::string big = "{:decks [] :pad \"" + std::string(100 << 10, 'x') + "\"}";
    auto declared = mochi::read_bytes(make_zip({{"data.edn", big}}), "/x/a.mochi", limits);
    ASSERT_FALSE(declared.ok());
    EXPECT_EQ(declared.error().message,
              "couldn't read the data in this .mochi file: it unpacks to more than 65536 bytes");

    // A bomb: the headers claim 10 bytes, the deflated stream holds 100 KiB.
    std::string bomb = make_zip({{"data.edn", big}});
    // Bytes 22 and 24 are where the local and central headers keep the uncompressed size, four
    // bytes wide.
    patch_headers(bomb, 22, 24, 10, 4);
    auto lying = mochi::read_bytes(bomb, "/x/a.mochi", limits);
    ASSERT_FALSE(lying.ok());
    EXPECT_EQ(lying.error().message.rfind("couldn't read the data in this .mochi file: ", 0), 0u)
        << lying.error().message;

    // Within the limits the same data reads.
    EXPECT_TRUE(
        mochi::read_bytes(make_zip({{"data.edn", big}}), "/x/a.mochi", mochi::Limits{1 << 20, 1 << 20}).ok());
}

// Memory follows the number of values as much as the bytes: a short archive of empty lists
// is refused by its count of values, in either format and whether zipped or bare.
TEST(MochiRead, ValueCountIsCapped) {
    // An empty library padded with a list of `n` items: 5 values and the items.
    auto padded = [](std::string_view name, int n, std::string_view item) {
        // The name decides the syntax here, and again in read_bytes when the data isn't zipped.
        const bool edn = name.ends_with(".edn");
        std::string text = edn ? "{:decks [] :pad [" : R"(["^ ","~:decks",[],"~:pad",[)";
        for (int i = 0; i < n; ++i)
            text += std::string(i ? (edn ? " " : ",") : "") + std::string(item);
        return text + (edn ? "]}" : "]]");
    };
    const std::string refused = "this export is too large to import: it holds more than 1000 values";
    struct Case {
        std::string name, data;
        bool zipped;
        bool ok;
    };
    // With the 5 values of the wrapper, 995 items reach exactly 1000 and 996 go over. The 400
    // small maps show that a map, its key and its value each count: 400 * 3 + 5 is 1205, while two
    // per map would give 805 and pass.
    const Case cases[] = {
        {"data.json", padded("data.json", 995, "[]"), true, true}, // exactly 1,000 values
        {"data.json", padded("data.json", 996, "[]"), true, false},
        {"data.json", padded("data.json", 2000, "1"), true, false},
        {"data.json", padded("data.json", 400, R"(["^ ","~:a",1])"), true, false},
        {"data.json", padded("data.json", 400, R"({"a":1})"), true, false},
        {"data.edn", padded("data.edn", 995, "[]"), true, true},
        {"data.edn", padded("data.edn", 996, "()"), true, false},
        {"data.edn", padded("data.edn", 400, "{:a 1}"), true, false},
        {"x.json", padded("x.json", 996, "[]"), false, false},
        {"x.edn", padded("x.edn", 996, "[]"), false, false},
    };
    // Both byte limits are 1 MiB, far above any of these inputs, so only the third, the value
    // count, can refuse them.
    const mochi::Limits limits{1 << 20, 1 << 20, 1000};
    for (const Case& c : cases) {
        const std::string bytes = c.zipped ? make_zip({{c.name, c.data}}) : c.data;
        auto got = mochi::read_bytes(bytes, "/x/" + (c.zipped ? std::string("a.mochi") : c.name), limits);
        if (c.ok) {
            EXPECT_TRUE(got.ok()) << c.name << " " << c.data.substr(0, 40) << ": " << got.error().message;
            continue;
        }
        ASSERT_FALSE(got.ok()) << c.name << " " << c.data.substr(0, 40);
        // Compares the whole error, not just its message.
        EXPECT_EQ(got.error(), kestrin_core::Error::invalid_params(refused)) << c.name;
    }
}

TEST(MochiRead, BareFiles) {
    TempDir dir;
    struct Case {
        std::string file;
        std::string content;
        std::string deck_or_error;
        bool ok;
    };
    const Case cases[] = {
        {"export.EDN", edn_deck("E"), "E", true},
        {"export.txt", JSON_DECK, "From JSON", true},
        {"export", JSON_DECK, "From JSON", true},
        {".edn", JSON_DECK, "From JSON", true},
        {"bad.json", "[\"\xC0\x80\"]", "this isn't a Mochi export", false},
        {"empty.json", "", "data.json isn't JSON: ", false},
        {"bad.edn", "{", "data.edn isn't valid EDN: missing } at byte 1", false},
        {"list.edn", "[]", "this isn't a Mochi export", false},
    };
    for (const auto& c : cases) {
        const fs::path path = dir.path / c.file;
        write_file(path, c.content);
        auto got = mochi::read(path.string());
        if (c.ok) {
            ASSERT_TRUE(got.ok()) << c.file << ": " << got.error().message;
            ASSERT_EQ(got->decks.size(), 1u) << c.file;
            EXPECT_EQ(got->decks[0].name, c.deck_or_error) << c.file;
            EXPECT_EQ(got->attachments, 0u);
        } else {
            ASSERT_FALSE(got.ok()) << c.file;
            EXPECT_EQ(got.error().code, base::Code::InvalidParams) << c.file;
            EXPECT_EQ(got.error().message.rfind(c.deck_or_error, 0), 0u)
                << c.file << ": " << got.error().message;
        }
    }

    // The same reader must also recognise an archive that comes from disk, not only one passed as
    // bytes.
    const fs::path zip_path = dir.path / "export.mochi";
    write_file(zip_path, make_zip({{"data.edn", edn_deck("zipped")}}));
    auto zipped = mochi::read(zip_path.string());
    ASSERT_TRUE(zipped.ok()) << zipped.error().message;
    EXPECT_EQ(zipped->decks[0].name, "zipped");
}

TEST(MochiRead, OnlyRegularFilesOfBoundedSize) {
    TempDir dir;
    const fs::path fifo = dir.path / "pipe.mochi";
    // Nothing ever opens the other end of this pipe, so a plain blocking open for reading would
    // hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path big = dir.path / "big.mochi";
    write_file(big, std::string(2000, ' '));
    const fs::path missing = dir.path / "missing.mochi";

    // The code is the wire form: a missing file is "io", while a path that exists but can't be
    // accepted is "invalid_params".
    struct Case {
        std::string path;
        std::string code;
        std::string message;
    };
    const Case cases[] = {
        {fifo.string(), "invalid_params", "couldn't read " + fifo.string() + ": it isn't a regular file"},
        {dir.path.string(), "invalid_params",
         "couldn't read " + dir.path.string() + ": it isn't a regular file"},
        {"/dev/null", "invalid_params", "couldn't read /dev/null: it isn't a regular file"},
        {big.string(), "invalid_params", "couldn't read " + big.string() + ": it is larger than 1000 bytes"},
        {missing.string(), "io",
         "couldn't read " + missing.string() + ": No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        auto got = mochi::read(c.path, mochi::Limits{1000, 1000});
        ASSERT_FALSE(got.ok()) << c.path;
        EXPECT_EQ(got.error().wire_code(), c.code) << c.path;
        // The full text is compared, including the system's wording and number for a missing file,
        // so that case depends on the platform.
        EXPECT_EQ(got.error().message, c.message);
    }
}

} // namespace
