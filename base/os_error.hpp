#pragma once
// The text of an operating-system error as users and programs see it everywhere: the system's
// description, then " (os error N)", so that a message names the error number too.

#include <string>

namespace base {

// "No such file or directory (os error 2)" for ENOENT.
std::string os_error_text(int err);

} // namespace base
