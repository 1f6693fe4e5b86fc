#pragma once
// The request handler of web access: CORS pre-flight, the health probe, the token-protected
// "/v1/" API over the core's dispatcher, the change-event stream and the static web client.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base.hpp"
#include "core/json/value.hpp"
#include "core/server/web/exchange.hpp"
#include "core/server/web/route.hpp"

namespace kestrin_core::server {
class Core;
}

namespace kestrin_core::server::web {

// Bodies above this are refused before they are read.
inline constexpr std::size_t MAX_BODY = 8 * 1024 * 1024;

// Answers one request; every failure becomes an answer. With the core gone it answers
// nothing and the server sends 500.
void handle(const std::weak_ptr<Core>& core, Exchange& ex);

// The route's method through the core's dispatcher, the result wrapped under its list key.
Result<json::Value> call(Core& core, const Route& route);

void respond_json(Exchange& ex, unsigned status, const json::Value& value);
void respond_error(Exchange& ex, const Error& error);
// The HTTP status of an error code.
unsigned http_status(Code code);

// Serves one change-event stream until the client goes away, web access stops or its token
// no longer is `token`.
void serve_events(const std::shared_ptr<Core>& core, Exchange& ex, const std::string& token);
// How long a quiet stream waits before a ping; tests shorten it.
void set_ping_interval(std::chrono::milliseconds interval);

// Answers from the web folder.
void serve_static(Exchange& ex, std::string_view path);

// The file that answers `request_path`, relative to `dir`: the named regular file when it
// exists inside the folder, else "index.html".
std::string static_file(const std::filesystem::path& dir, std::string_view request_path);
std::string_view content_type(std::string_view file);
std::string_view cache_control(std::string_view file);

} // namespace kestrin_core::server::web
