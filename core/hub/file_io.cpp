/*
 * Adapts base's file helpers, which return an error number or zero, to Result: zero becomes
 * success and anything else an I/O error.
 */
#include "core/hub/file_io.hpp"

#include "base/replace_file.hpp"
#include "core/base.hpp"

namespace kestrin_core::hub::file_io {

Result<void> write_all(int fd, std::string_view data) {
    if (int err = base::write_all(fd, data))
        return Error::from_io_error(err);
    return {};
}

Result<void> sync_folder(const std::filesystem::path& dir) {
    if (int err = base::sync_folder(dir))
        return Error::from_io_error(err);
    return {};
}

} // namespace kestrin_core::hub::file_io
