#pragma once
// Updater errors carry what was being done in front of their cause, so one printed line
// reads "could not stage Kestrin 1.2: the update is not version 1.2".

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace kestrin_desktop::updater {

// `cause` with `context` put in front of it; the code stays the cause's.
base::Error with_context(std::string_view context, base::Error cause);

// An error from an errno value with `context` in front: "could not ...: No such file".
base::Error os_error(std::string_view context, int err);

// One diagnostic line on standard error: "kestrin-desktop: " and the text.
void print_line(std::string_view text);

// A name from outside (an archive entry, a listed path) as a message shows it: valid text
// stays, while tab, line feed, carriage return and backslash read \t \n \r \\, other control
// characters \u{..} and bytes that aren't UTF-8 \x{..}, so no name can steer a terminal.
std::string printable(std::string_view name);

// `url` with any user name and password dropped, so credentials never reach a message.
std::string redact_url(std::string_view url);

} // namespace kestrin_desktop::updater
