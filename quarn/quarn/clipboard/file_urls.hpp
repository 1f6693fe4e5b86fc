#pragma once
// Files named by URL on the desktop's clipboard and in drops: a "text/uri-list" payload read as
// the local paths it names.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::clipboard {

// The local path of a "file:" URL ("file:///p", "file://localhost/p" or "file:/p"),
// percent-decoded; none for another scheme, another host, a bad escape or an escaped NUL.
std::optional<std::string> file_path(std::string_view url);

// The paths of a URI list's file URLs, in order: lines end with CR LF or LF, "#" lines are
// comments, and lines that name no local file are skipped.
std::vector<std::string> collect_file_urls(std::string_view uri_list);

} // namespace quarn::clipboard
