// Reading a Mochi export file: a zip with a data entry, or a bare data file.

#include "core/import/mochi/read.hpp"
#include "core/base.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <zip.h>

#include "core/import/mochi/edn.hpp"
#include "core/import/mochi/text.hpp"
#include "core/import/mochi/transit.hpp"
#include "core/model/content.hpp"

namespace kestrin_core::import::mochi {

namespace {

struct ArchiveCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct EntryCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using ArchiveEntry = std::unique_ptr<zip_file_t, EntryCloser>;

std::string size_text(std::uint64_t bytes) {
    if (bytes % (1 << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

Error read_error(std::string_view path, int err) {
    return Error::io("couldn't read " + std::string(path) + ": " + base::os_error_text(err));
}

Error open_error(std::string_view why) {
    return Error::invalid_params("this .mochi file couldn't be opened: " + std::string(why));
}

Error data_error(std::string_view why) {
    return Error::invalid_params("couldn't read the data in this .mochi file: " + std::string(why));
}

// The whole file, refusing anything but a regular file of bounded size. A FIFO or a
// device is turned away before it is opened, and again by the opened descriptor, so
// reading never blocks on one.
Result<std::string> read_file(const std::string& path, std::uint64_t max_bytes) {
    auto not_regular = [&] {
        return Error::invalid_params("couldn't read " + path + ": it isn't a regular file");
    };
    auto too_large = [&] {
        return Error::invalid_params("couldn't read " + path + ": it is larger than " + size_text(max_bytes));
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return read_error(path, errno);
    if (!S_ISREG(st.st_mode))
        return not_regular();
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return read_error(path, errno);
    if (::fstat(fd.get(), &st) != 0)
        return read_error(path, errno);
    if (!S_ISREG(st.st_mode))
        return not_regular();
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes)
        return too_large();
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            // The file grew while it was read.
            if (bytes.size() > max_bytes)
                return too_large();
            bytes.resize(std::min<std::size_t>(bytes.size() * 2, max_bytes + 1));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return read_error(path, errno);
        }
        if (n == 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    bytes.resize(used);
    return bytes;
}

enum class Format { Transit, Edn };

// A value tree, the cards taken from it while it was read, and the attachment count found
// beside it.
struct Loaded {
    Value root;
    CardRecords cards;
    std::uint64_t attachments = 0;
};

// Takes the text over, so that it is gone before the tree is converted.
Result<Loaded> parse(std::string text, Format format, const Limits& limits, std::uint64_t attachments) {
    Loaded loaded;
    loaded.root = TRY(format == Format::Edn ? edn::parse(text, limits.values, &loaded.cards)
                                            : transit::parse(text, limits.values, &loaded.cards));
    loaded.attachments = attachments;
    return loaded;
}

// The data entry of an archive, unpacked, and the attachment count found beside it.
struct Data {
    std::string text;
    Format format;
    std::uint64_t attachments = 0;
};

std::string_view last_part(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

bool is_folder(std::string_view name) { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

Result<ArchiveEntry> open_entry(zip_t* z, zip_uint64_t index) {
    zip_file_t* f = zip_fopen_index(z, index, 0);
    if (!f)
        return open_error(zip_strerror(z));
    return ArchiveEntry(f);
}

// The data entry unpacked, no larger than the limit whatever its header claims.
Result<std::string> read_entry(zip_t* z, zip_uint64_t index, std::uint64_t max_bytes) {
    const std::string too_large = "it unpacks to more than " + size_text(max_bytes);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) && st.size > max_bytes)
        return data_error(too_large);
    ArchiveEntry entry = TRY(open_entry(z, index));
    std::string text;
    // The declared size, when there is one, saves the doubling's spare room on a large entry.
    if (st.valid & ZIP_STAT_SIZE)
        text.reserve(static_cast<std::size_t>(st.size));
    char chunk[1 << 16];
    for (;;) {
        const zip_int64_t n = zip_fread(entry.get(), chunk, sizeof chunk);
        if (n < 0)
            return data_error(zip_file_strerror(entry.get()));
        if (n == 0)
            break;
        if (text.size() + static_cast<std::size_t>(n) > max_bytes)
            return data_error(too_large);
        text.append(chunk, static_cast<std::size_t>(n));
    }
    if (!utf8::is_valid(text))
        return data_error("it isn't UTF-8 text");
    return text;
}

Result<Data> read_archive(std::string_view bytes, const Limits& limits) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        std::string why = zip_error_strerror(&error);
        zip_error_fini(&error);
        return open_error(why);
    }
    Archive archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    if (!archive) {
        zip_source_free(source);
        std::string why = zip_error_strerror(&error);
        zip_error_fini(&error);
        return open_error(why);
    }
    zip_error_fini(&error);
    zip_t* z = archive.get();

    const zip_int64_t count = zip_get_num_entries(z, 0);
    std::optional<std::pair<zip_uint64_t, Format>> data;
    std::uint64_t attachments = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        TRY(open_entry(z, index));
        const char* raw = zip_get_name(z, index, ZIP_FL_ENC_GUESS);
        if (!raw)
            return open_error(zip_strerror(z));
        const std::string_view name = raw;
        if (is_folder(name))
            continue;
        const std::string last = model::ascii_lower(last_part(name));
        if (last == "data.json")
            data = {index, Format::Transit};
        else if (last == "data.edn" && !data)
            data = {index, Format::Edn};
        else if (last != "data.edn")
            ++attachments;
    }
    if (!data)
        return Error::invalid_params("this .mochi file has no data.json or data.edn in it");
    return Data{TRY(read_entry(z, data->first, limits.data_bytes)), data->second, attachments};
}

bool has_edn_extension(std::string_view path) {
    const std::string_view name = last_part(path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    return model::ascii_iequal(name.substr(dot + 1), "edn");
}

// The value tree and cards of a file's bytes, taking them over: an archive is gone before its
// data is parsed, and the data text by the time this returns, so that conversion holds only the
// cards, what is left of the tree and the export.
Result<Loaded> load(std::string bytes, std::string_view path, const Limits& limits) {
    if (bytes.size() >= 2 && bytes.starts_with("PK")) {
        Data data = TRY(read_archive(bytes, limits));
        std::string().swap(bytes);
        return parse(std::move(data.text), data.format, limits, data.attachments);
    }
    if (!utf8::is_valid(bytes))
        return Error::invalid_params("this isn't a Mochi export");
    const Format format = has_edn_extension(path) ? Format::Edn : Format::Transit;
    return parse(std::move(bytes), format, limits, 0);
}

Result<Export> convert_loaded(Loaded loaded) {
    return convert(loaded.root, loaded.attachments, std::move(loaded.cards.records));
}

} // namespace

Result<Export> read_bytes(std::string_view bytes, std::string_view path, const Limits& limits) {
    return convert_loaded(TRY(load(std::string(bytes), path, limits)));
}

Result<Export> read(const std::string& path, const Limits& limits) {
    return convert_loaded(TRY(load(TRY(read_file(path, limits.file_bytes)), path, limits)));
}

} // namespace kestrin_core::import::mochi
