/*
 * Fetches the update manifest's text, letting the server answer 304 when the caller's cached copy
 * is still current. The callbacks note the status and gather a body of limited size while the
 * request runs. A new body enters the cache only after the response came whole and proved to be
 * UTF-8, so a failed fetch for the same URL leaves the earlier copy usable.
 */
#include "app/updater/transport/fetch_manifest.hpp"

#include "app/updater/transport/describe.hpp"
#include "base/utf8.hpp"

namespace kestrin_desktop::updater::transport {
namespace {

// Visible ASCII and tabs only, trimmed; anything else is no usable ETag.
std::optional<std::string> usable_etag(const std::string* value) {
    if (!value || !is_header_text(*value))
        return std::nullopt;
    auto first = value->find_first_not_of(" \t");
    if (first == value->npos)
        return std::string();
    return value->substr(first, value->find_last_not_of(" \t") - first + 1);
}

} // namespace

base::Result<std::string> fetch_manifest(ManifestCache& cache, std::string_view url,
                                         std::string_view user_agent, std::chrono::milliseconds time_limit,
                                         const Config& config) {
    // An ETag has meaning only for the URL it came from. The body goes with it, so a 304 from the
    // new URL can't be answered with the old URL's text.
    if (cache.url != url) {
        cache = ManifestCache{std::string(url), std::nullopt, std::nullopt};
    }
    Request request;
    request.url = std::string(url);
    request.user_agent = std::string(user_agent);
    // Without a kept body there would be nothing to return on a 304, so the condition is sent only
    // when both are there.
    if (cache.etag && cache.body)
        request.headers.push_back("If-None-Match: " + *cache.etag);
    request.overall_limit = time_limit;

    // Noted by on_head because on_body needs it before perform has returned an outcome.
    long status = 0;
    std::string body;
    request.on_head = [&](const Head& head) -> base::Result<void> {
        status = head.status;
        return base::ok();
    };
    request.on_body = [&](std::string_view chunk) -> base::Result<void> {
        // The body of any other status, such as an error page, is dropped and doesn't count
        // towards the limit.
        if (status != 200)
            return base::ok();
        // Read at most one byte past the limit: enough to tell it was passed.
        body.append(chunk.substr(0, MANIFEST_LIMIT + 1 - std::min(body.size(), MANIFEST_LIMIT + 1)));
        // A body of exactly 262,144 bytes passes; the append above stops at 262,145, which fails
        // here.
        if (body.size() > MANIFEST_LIMIT)
            return base::Error::invalid_params("the update manifest is too large");
        return base::ok();
    };
    auto out = perform(request, config);
    TRY(finish(out));

    if (out.head.status == 200) {
        if (!base::utf8::is_valid(body))
            return base::Error::invalid_params("the update manifest is not UTF-8 text");
        // Replaced even when the response has no usable ETag, so an old one is never paired with
        // the new body.
        cache.etag = usable_etag(out.head.header("etag"));
        cache.body = body;
        return body;
    }
    if (out.head.status == 304) {
        // A server can send 304 without having been asked conditionally, so the kept body is
        // tested before use.
        if (!cache.body)
            return base::Error::invalid_params("the update service sent 304 for nothing cached");
        return *cache.body;
    }
    return base::Error::invalid_params("the update manifest request failed with HTTP " +
                                       std::to_string(out.head.status));
}

} // namespace kestrin_desktop::updater::transport
