/*
 * Fetches the update archive in ranged pieces into a ".partial" file, whose length on disk is the
 * record of progress: each turn of the loop in download measures it and asks for the bytes from
 * there on. fetch_piece makes one request; its callbacks open the file, write to it, and keep
 * failures of the disk apart from failures of the connection, because the first end the download
 * and the second are retried. After the loop, verify checks the partial file, and only then is it
 * renamed to the archive's name.
 */
#include "app/updater/transport/download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <functional>
#include <optional>
#include <thread>

#include "app/updater/error.hpp"
#include "app/updater/transport/describe.hpp"
#include "app/updater/transport/sha256.hpp"
#include "base/fd.hpp"
#include "base/replace_file.hpp"
#include "base/utf8.hpp"

namespace kestrin_desktop::updater::transport {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace {

constexpr std::size_t COPY_BUFFER = 65'536;

// The name becomes a path component, so it must start with a letter or digit, which rules out ".."
// and hidden files, and it can hold no slash, space or percent sign: "app-1.2.tar.gz" passes,
// "a%20b.zip" doesn't. With ".partial" added, the longest name has 208 bytes, within the 255 that
// common file systems allow.
bool usable_file_name(std::string_view name) {
    if (name.empty() || name.size() > 200)
        return false;
    auto alnum = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    if (!alnum(name[0]))
        return false;
    for (char c : name)
        if (!alnum(c) && c != '+' && c != '-' && c != '.' && c != '_')
            return false;
    return true;
}

// A file that can't be examined counts as empty, the same as one that isn't there, so the download
// then asks from byte 0.
std::uint64_t file_length(const fs::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// "bytes {start}-..." naming the start that was asked for; visible ASCII and tabs only.
bool range_starts_at(const std::string* value, std::uint64_t start) {
    if (!value || !is_header_text(*value))
        return false;
    std::string_view v(*value);
    if (!v.starts_with("bytes "))
        return false;
    v.remove_prefix(6);
    auto dash = v.find('-');
    if (dash == v.npos)
        return false;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + dash, n);
    // The digits must fill all the space up to the dash: for a start of 8388608, "bytes
    // 8388608-16777215/20000000" passes, while a space before the dash stops from_chars early and
    // is refused.
    return dash > 0 && ec == std::errc() && end == v.data() + dash && n == start;
}

// One piece: the bytes from `start` to `end` appended to the partial file (or, when the
// server ignores ranges, the whole file written afresh).
struct Piece {
    long status = 0;
    // The position in the archive after the last byte written, not a count of this piece's bytes:
    // it begins at `start` for a 206 and at 0 for a 200.
    std::uint64_t offset = 0;
    std::string final_url;
};

// A write into the partial file that failed: this computer's trouble, not the server's, so
// asking again can't help.
base::Error disk_failure(const fs::path& partial, int err) {
    return os_error("could not write the update to " + printable(partial.string()), err);
}

// `disk_error` is set when the piece failed on this computer's side (the partial file couldn't be
// opened or written) rather than on the connection's.
base::Result<Piece> fetch_piece(Session& session, const std::string& url, std::string_view user_agent,
                                const Target& target, const fs::path& partial, std::uint64_t start,
                                const Config& config, const std::function<base::Result<void>()>& keep_going,
                                std::optional<base::Error>& disk_error) {
    // HTTP ranges include their last byte, hence the - 1: for 20,000,000 bytes and a start of
    // 16,777,216 the header asks for 16777216-19999999. `start` must be below the target's size,
    // which the caller's loop sees to.
    auto end = std::min(start + PIECE_SIZE, target.size) - 1;
    Request request;
    request.url = url;
    request.user_agent = std::string(user_agent);
    request.headers.push_back("Range: bytes=" + std::to_string(start) + "-" + std::to_string(end));
    request.piece_limits = true;
    request.keep_going = keep_going;

    Piece piece;
    // Opened by on_head and written by on_body, so it is declared out here to stay open for the
    // whole request.
    base::Fd fd;
    request.on_head = [&](const Head& head) -> base::Result<void> {
        piece.status = head.status;
        piece.final_url = head.url;
        int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
        // A 200 carries the whole file although a range was asked for. What was there is cut off
        // and writing begins at 0, as appending would put a second start of the file after the
        // first.
        if (head.status == 200) {
            flags |= O_TRUNC;
            piece.offset = 0;
        } else if (head.status == 206) {
            // Tested before the file is opened, so a wrong range leaves the partial file as it
            // was. Appended, its bytes would sit at the wrong place and spoil the whole download.
            if (!range_starts_at(head.header("content-range"), start))
                return base::Error::io("the server sent a different part of the file than asked for");
            flags |= O_APPEND;
            piece.offset = start;
        } else {
            return base::Error::io(describe_status(head.url, head.status));
        }
        fd = base::Fd(::open(partial.c_str(), flags, 0600));
        if (!fd.valid()) {
            disk_error = disk_failure(partial, errno);
            return *disk_error;
        }
        return base::ok();
    };
    request.on_body = [&](std::string_view chunk) -> base::Result<void> {
        // What fits is kept, so the partial file never passes the size and ends the same
        // whichever way the body was split.
        auto fits = std::min<std::uint64_t>(chunk.size(), target.size - std::min(piece.offset, target.size));
        if (int err = base::write_all(fd.get(), chunk.substr(0, fits))) {
            disk_error = disk_failure(partial, err);
            return *disk_error;
        }
        piece.offset += fits;
        // With a target of 100 bytes, an offset of 90 and a chunk of 16, fits is 10: ten bytes are
        // written, the offset becomes 100, and the request ends here with an error.
        if (fits < chunk.size())
            return base::Error::io("the server sent more than the file's size");
        return base::ok();
    };
    auto out = perform(request, config, session);
    // Looked at before the outcome, so that a failed write comes back as the disk's own error and
    // not as a failed request.
    if (disk_error)
        return *disk_error;
    TRY(finish(out));
    return piece;
}

} // namespace

// Reads the file through one fixed buffer, so memory use doesn't grow with the archive.
base::Result<void> verify(const fs::path& file, const Target& target) {
    base::Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0)
        return base::Error::from_io_error(errno);
    // The size is compared first, so a file of the wrong length is turned away without being read.
    if (static_cast<std::uint64_t>(st.st_size) != target.size)
        return base::Error::invalid_params("the update has " + std::to_string(st.st_size) +
                                           " bytes, expected " + std::to_string(target.size));
    Sha256 sha;
    std::string buffer(COPY_BUFFER, '\0');
    while (true) {
        auto n = ::read(fd.get(), buffer.data(), buffer.size());
        // A signal can interrupt a read before it brings anything; that is no failure, and the
        // same read is made again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return base::Error::from_io_error(errno);
        if (n == 0)
            break;
        sha.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    // This compares text, and hex() gives lower case, so the target's digest has to be lower case
    // as well.
    if (sha.hex() != target.sha256)
        return base::Error::invalid_params("the update's SHA-256 does not match the manifest");
    return base::ok();
}

base::Result<fs::path> download(std::string_view url, std::string_view user_agent, const Target& target,
                                const fs::path& updates_dir, const Config& config) {
    // Without a slash, rfind gives npos and npos + 1 wraps to 0, so substr stays within range and
    // the next test refuses the URL. A query after the name is refused too, since '?' is no usable
    // character.
    auto name = url.substr(url.rfind('/') + 1);
    if (url.rfind('/') == url.npos || !usable_file_name(name))
        return base::Error::invalid_params("the update file name is not usable");
    if (target.size > MAX_ARCHIVE_SIZE)
        return base::Error::invalid_params("the update would be " + std::to_string(target.size) +
                                           " bytes, more than Kestrin downloads");
    // The folder is named by the digest, so a partial file is resumed only for the archive it
    // belongs to, even when two releases use the same file name.
    auto folder = updates_dir / target.sha256;
    auto archive = folder / name;
    std::error_code ec;
    // symlink_status doesn't follow links, so a link under the archive's name is not taken for a
    // finished download. A file that fails the check isn't an error either: it is downloaded anew
    // and replaced by the rename at the end.
    if (fs::is_regular_file(fs::symlink_status(archive, ec)) && verify(archive, target))
        return archive;
    fs::create_directories(folder, ec);
    if (ec)
        return base::Error::io(ec.message());

    auto partial = folder / (std::string(name) + ".partial");
    // A partial file longer than the target can't be the start of it, so it is dropped; one of
    // equal or smaller length is kept and resumed.
    if (file_length(partial) > target.size && ::unlink(partial.c_str()) != 0)
        return base::Error::from_io_error(errno);
    {
        // Creating the file now finds a folder that can't be written before any request is made.
        // It also gives verify a file to open when the target's size is 0 and the loop ends at
        // once.
        base::Fd fd(::open(partial.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
        if (!fd.valid())
            return disk_failure(partial, errno);
    }

    // A server that trickles, or answers each range with a byte, can't hold the thread.
    auto allowed = config.download_grace +
                   std::chrono::seconds(target.size / std::max<std::uint64_t>(config.min_rate, 1));
    // One deadline covers all pieces, retries and pauses. At a min_rate of 50,000, a target of
    // 100,000,000 bytes gets 2,000 s on top of the grace; the max with 1 above keeps a rate of 0
    // from dividing by zero.
    auto deadline = std::chrono::steady_clock::now() + allowed;
    auto keep_going = [&]() -> base::Result<void> {
        if (config.cancel && config.cancel->load())
            return base::Error::io("the update download was cancelled");
        if (std::chrono::steady_clock::now() > deadline)
            return base::Error::io(
                "the update download took longer than " +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(allowed).count()) + " s");
        return base::ok();
    };

    Session session;
    // Where the next piece is asked for: the address the last full piece ended at, so redirects
    // needn't be followed each time, or the original URL again after a failure.
    std::string piece_url(url);
    int attempt = 0;
    while (true) {
        // Measured anew on each turn, because a failed piece may have left some of its bytes and a
        // 200 may have cut the file back.
        auto start = file_length(partial);
        if (start >= target.size)
            break;
        TRY(keep_going());
        std::optional<base::Error> disk_error;
        auto piece = fetch_piece(session, piece_url, user_agent, target, partial, start, config, keep_going,
                                 disk_error);
        if (disk_error) {
            // A full disk stays full while the partial file holds its space, and a retry would
            // only fetch the same bytes to fail the same way: the download ends here, and the
            // next scheduled check starts it again.
            ::unlink(partial.c_str());
            return std::move(*disk_error);
        }
        // After a 200 there is no further piece to ask for, even if the body was short; verify
        // decides whether the file is good.
        if (piece && (piece->status == 200 || piece->offset >= target.size))
            break;
        auto asked_end = std::min(start + PIECE_SIZE, target.size);
        // Only a piece that came in full resets the count, so the attempts are counted for one
        // piece and not for the whole download.
        if (piece && piece->offset >= asked_end) {
            attempt = 0;
            piece_url = piece->final_url;
            continue;
        }
        // A cancel or a passed deadline also ends the request with an error. Asking again here
        // returns that reason at once instead of counting it as a failed attempt.
        TRY(keep_going());
        // A 206 shorter than asked makes too little progress to go on forever: what came is
        // kept, and it counts as a failed attempt.
        auto error = !piece ? std::move(piece).error()
                     : piece->offset == start
                         ? base::Error::io("the server sent an empty part of the file")
                         : base::Error::io("the server sent less of the file than asked for");
        ++attempt;
        print_line("an update download piece failed (" + error.message + "); attempt " +
                   std::to_string(attempt) + " of " + std::to_string(ATTEMPTS_PER_PIECE));
        // The last failure returns without a pause and leaves the partial file, so a later
        // download goes on from its length.
        if (attempt == ATTEMPTS_PER_PIECE)
            return error;
        // Sleeps in steps of at most 50 ms so that a cancel is noticed soon: a pause of 120 ms is
        // slept as 50, 50 and 20.
        for (auto paused = std::chrono::milliseconds(0); paused < config.retry_pause; paused += 50ms) {
            std::this_thread::sleep_for(std::min(50ms, config.retry_pause - paused));
            TRY(keep_going());
        }
        piece_url = std::string(url);
    }

    // The partial file has to go when the check fails: at full length it would make the next
    // download skip the loop and fail on the same bytes again.
    if (auto checked = verify(partial, target); !checked) {
        ::unlink(partial.c_str());
        return checked.error();
    }
    // Both names are in one folder, so the rename puts the finished file in place in one step and
    // nobody finds half an archive under the final name.
    if (::rename(partial.c_str(), archive.c_str()) != 0)
        return base::Error::from_io_error(errno);
    return archive;
}

void clear_old_downloads(const fs::path& updates_dir, std::optional<std::string_view> keep) {
    std::error_code ec;
    fs::directory_iterator it(updates_dir, ec);
    if (ec)
        return;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().native();
        // Download folders are named by a SHA-256 in hex, which has 64 digits; entries with names
        // of another length are left alone.
        if (name.size() != 64)
            continue;
        bool same = base::utf8::is_valid(name) ? keep && name == *keep : !keep;
        std::error_code type_ec;
        // is_directory follows symbolic links, so the second test is what leaves a link to a
        // folder in place.
        if (same || !entry.is_directory(type_ec) || entry.is_symlink(type_ec))
            continue;
        std::error_code rm;
        fs::remove_all(entry.path(), rm);
        if (rm)
            print_line("could not remove an old update download at " + entry.path().string() + ": " +
                       rm.message());
    }
}

} // namespace kestrin_desktop::updater::transport
