// Loading and first creation of the node key file.

#include <fcntl.h>
#include <sodium.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "core/base.hpp"
#include "core/hub/file_io.hpp"
#include "core/hub/hub.hpp"
#include "core/model/content.hpp"

namespace kestrin_core::hub {

namespace {

namespace fs = std::filesystem;

Error io_error(int err) { return Error::from_io_error(err); }

// Text that may hold key material is wiped before its memory is given back.
struct WipedString {
    std::string s;
    ~WipedString() { sodium_memzero(s.data(), s.size()); }
};

// Reads an existing key file; nothing when there is no file at `path`.
Result<std::optional<SecretKey>> read_key(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return std::optional<SecretKey>();
        return io_error(errno);
    }
    WipedString content;
    char buf[256];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return io_error(errno);
        }
        if (n == 0)
            break;
        content.s.append(buf, static_cast<std::size_t>(n));
    }
    sodium_memzero(buf, sizeof buf);
    if (!utf8::is_valid(content.s))
        return Error::io("stream did not contain valid UTF-8");
    auto bytes = decode_hex(model::trim_whitespace(content.s));
    if (!bytes || bytes->size() != SecretKey::SIZE) {
        if (bytes)
            sodium_memzero(bytes->data(), bytes->size());
        return Error::new_with(Code::BadKey, path.string() + " isn't a key");
    }
    SecretKey key(std::span<const std::uint8_t, SecretKey::SIZE>(bytes->data(), SecretKey::SIZE));
    sodium_memzero(bytes->data(), bytes->size());
    return std::optional<SecretKey>(key);
}

// Puts `from` at `to` unless `to` exists. False when it exists.
Result<bool> link_no_replace(const fs::path& from, const fs::path& to) {
    if (::link(from.c_str(), to.c_str()) == 0)
        return true;
    int err = errno;
    if (err == EEXIST)
        return false;
    // File systems without hard links can still rename without replacing.
    if (err == EPERM || err == EOPNOTSUPP || err == ENOSYS) {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        err = errno;
        if (err == EEXIST)
            return false;
    }
    return io_error(err);
}

// Writes a new key to a private temporary file beside `path` and links it into place, so the
// key file never exists empty or half written. False when another caller created it first.
Result<bool> create_key(const fs::path& path, const SecretKey& key) {
    std::string tmp = path.string() + ".tmp.XXXXXX";
    Fd fd(::mkostemp(tmp.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return io_error(errno);
    struct Unlink {
        const std::string& p;
        ~Unlink() { ::unlink(p.c_str()); }
    } cleanup{tmp};

    if (::fchmod(fd.get(), 0600) != 0)
        return io_error(errno);
    WipedString line{encode_hex(key.bytes()) + "\n"};
    TRY(file_io::write_all(fd.get(), line.s));
    if (::fsync(fd.get()) != 0)
        return io_error(errno);
    const bool placed = TRY(link_no_replace(tmp, path));
    if (placed)
        TRY(file_io::sync_folder(path.parent_path()));
    return placed;
}

} // namespace

Result<std::optional<SecretKey>> load_key(const fs::path& path) { return read_key(path); }

Result<SecretKey> load_or_create_key(const fs::path& path) {
    if (path.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (ec)
            return Error::from_io_error(ec.value());
    }
    // Another caller may link its key between our read and our link; then we read that one.
    // A name that can be neither opened nor linked (a dangling symbolic link) ends the loop.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (auto existing = TRY(read_key(path)))
            return *existing;
        SecretKey key = SecretKey::generate();
        if (TRY(create_key(path, key)))
            return key;
    }
    return io_error(EEXIST);
}

} // namespace kestrin_core::hub
