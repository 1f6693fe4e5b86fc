#include "base/os_error.hpp"

#include <cstring>

namespace base {

std::string os_error_text(int err) {
    // strerror_r as GNU defines it: it may return a static text instead of filling `buf`.
    char buf[256];
    const char* text = ::strerror_r(err, buf, sizeof buf);
    return std::string(text) + " (os error " + std::to_string(err) + ")";
}

} // namespace base
