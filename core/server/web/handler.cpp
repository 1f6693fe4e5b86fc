/*
 * Splits the request target into path and query and picks the answer by method and path:
 * pre-flight, health, static file or API. An API request passes its steps in a fixed order, namely
 * config, query, token, event stream, body, route and dispatch, and the first step that fails
 * sends its error and ends the request. Errors and results share one JSON path, so both carry the
 * same CORS fields. The config is loaded anew for each API request, so a changed token or a switch
 * to off applies without a restart.
 */
#include "core/server/web/handler.hpp"

#include "core/base.hpp"
#include "core/ipc/socket.hpp"
#include "core/json/read.hpp"
#include "core/json/write.hpp"
#include "core/model/content.hpp"
#include "core/protocol_json.hpp"
#include "core/server/core.hpp"
#include "core/server/web.hpp"
#include "core/server/web/text.hpp"

namespace kestrin_core::server::web {

namespace {

constexpr std::string_view ALLOW_ORIGIN = "*";
constexpr std::string_view ALLOW_HEADERS = "authorization, content-type, x-kestrin-timezone";
constexpr std::string_view ALLOW_METHODS = "GET, POST, PATCH, DELETE, OPTIONS";

Error unauthorized(std::string_view message) { return Error(Code::Unauthorized, message); }
Error bad_body() { return Error::invalid_params("the body must be UTF-8 JSON under 8 MiB"); }

// The token the request presents: a bearer header, or for the event stream (which a browser
// opens without headers) the query's "token".
std::optional<std::string_view> presented_token(Exchange& ex, std::string_view path, const Query& query) {
    constexpr std::string_view bearer = "Bearer ";
    // The returned view points into the header or into `query`, so neither may go away while the
    // token is in use. A header with another scheme falls through to the query.
    if (auto auth = ex.authorization(); auth && auth->starts_with(bearer))
        return auth->substr(bearer.size());
    if (path == "/v1/events" && !query.empty())
        if (auto it = query.find("token"); it != query.end())
            return std::string_view(it->second);
    return std::nullopt;
}

// The params from the body: {} when blank, else its JSON.
Result<json::Value> body_params(Exchange& ex) {
    // A declared length over the limit is refused without reading; a body that declares none is
    // still bounded by read_body. Exactly 8388608 bytes pass.
    if (auto declared = ex.declared_length(); declared && *declared > MAX_BODY)
        return bad_body();
    auto body = ex.read_body(MAX_BODY);
    if (!body || !utf8::is_valid(*body))
        return bad_body();
    if (ipc::blank(*body))
        return json::Value(json::Object{});
    auto value = json::parse(*body);
    if (!value)
        return Error::invalid_params("bad JSON: " + value.error().message);
    return std::move(*value);
}

void api(const std::shared_ptr<Core>& core, Exchange& ex, std::string_view path,
         const Result<Query>& parsed) {
    auto config = load_config(core->home());
    if (!config || !config->enabled)
        return respond_error(ex, unauthorized("web access is off"));
    // The token may be in the query, so a query that didn't parse has to be answered before the
    // token is looked for.
    if (!parsed)
        return respond_error(ex, parsed.error());
    const Query& query = *parsed;
    auto token = presented_token(ex, path, query);
    if (!token || !text::same_secret(model::trim_whitespace(*token), config->token))
        return respond_error(ex, unauthorized("missing or wrong token"));
    // Branches off before the body is read. The accepted token goes along so that the stream can
    // notice when the config holds another one.
    if (ex.method() == "GET" && path == "/v1/events")
        return serve_events(core, ex, config->token);
    auto params = body_params(ex);
    if (!params)
        return respond_error(ex, params.error());
    // The body is parsed for all methods, though route uses it just for POST and PATCH, so bad
    // JSON on an unknown path gives 400 rather than 404.
    auto r = route(ex.method(), path, query, std::move(*params));
    if (!r)
        return respond_error(ex, r.error());
    auto result = call(*core, *r);
    if (!result)
        return respond_error(ex, result.error());
    respond_json(ex, 200, *result);
}

} // namespace

unsigned http_status(Code code) {
    switch (code) {
    case Code::BadRequest:
    case Code::InvalidParams:
    case Code::UnknownMethod:
        return 400;
    case Code::Unauthorized:
        return 401;
    case Code::NotFound:
        return 404;
    case Code::Conflict:
        return 409;
    // Codes without a case of their own, such as WebFailed, count as server errors.
    default:
        return 500;
    }
}

void respond_json(Exchange& ex, unsigned status, const json::Value& value) {
    const Field fields[] = {
        {"Content-Type", "application/json"},
        {"Access-Control-Allow-Origin", ALLOW_ORIGIN},
        {"Access-Control-Allow-Headers", ALLOW_HEADERS},
        {"Access-Control-Allow-Methods", ALLOW_METHODS},
    };
    ex.respond(status, fields, json::to_text(value));
}

void respond_error(Exchange& ex, const Error& error) {
    respond_json(ex, http_status(error.code), json::Object{{"error", protocol::error_to_json(error)}});
}

Result<json::Value> call(Core& core, const Route& r) {
    auto result = TRY(core.dispatch(r.method, r.params));
    // With the list key "decks" a result of [] is sent as {"decks": []}.
    if (r.list_key)
        return json::Value(json::Object{{*r.list_key, std::move(result)}});
    return result;
}

void handle(const std::weak_ptr<Core>& weak, Exchange& ex) {
    // The locked pointer keeps the core alive until this request is done, even if its owner lets
    // go meanwhile.
    auto core = weak.lock();
    if (!core)
        return;
    auto target = ex.target();
    auto mark = target.find('?');
    auto path = target.substr(0, mark);
    // A parse error isn't answered here but handed to api, so "/health?%zz" still gets its 200.
    auto query = parse_query(mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1));

    // Browsers send the pre-flight without the authorization header, so it must be answered before
    // any token check.
    if (ex.method() == "OPTIONS") {
        const Field fields[] = {
            {"Access-Control-Allow-Origin", ALLOW_ORIGIN},
            {"Access-Control-Allow-Headers", ALLOW_HEADERS},
            {"Access-Control-Allow-Methods", ALLOW_METHODS},
        };
        return ex.respond(204, fields, {});
    }
    if (path == "/health") {
        static const json::Value health = json::Object{{"ok", true}, {"version", json::Value(CORE_VERSION)}};
        return respond_json(ex, 200, health);
    }
    // route cuts "/v1/" off by length and relies on this test; "/v1" without the closing slash
    // goes to the static files.
    if (!path.starts_with("/v1/"))
        return serve_static(ex, path);
    api(core, ex, path, query);
}

} // namespace kestrin_core::server::web
