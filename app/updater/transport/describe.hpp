#pragma once
// HTTP client failures as sentences for people: "Couldn't reach {host}: {description}".

#include <string>
#include <string_view>

#include "app/updater/transport/client.hpp"

namespace kestrin_desktop::updater::transport {

// The host part of an http(s) URL (without user name or password), else "the server".
std::string url_host(std::string_view url);

std::string describe_error(std::string_view url, const Failure& failure);

// What ended a request that brought no complete response: a callback's error, or the
// sentence for the client's failure. Success when the response came whole.
base::Result<void> finish(Outcome& out);

// The same sentence for a response with an unexpected status.
std::string describe_status(std::string_view url, long status);

} // namespace kestrin_desktop::updater::transport
