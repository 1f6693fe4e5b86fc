/*
 * Turns the outcome of a request into an error message a user can read. finish passes on a
 * callback's error as it is and words a transport failure through describe_error, which joins the
 * URL's host with a description of the failure's kind. describe_status gives the same form to a
 * response whose HTTP status the caller rejects.
 */
#include "app/updater/transport/describe.hpp"

#include "core/model/content.hpp"

namespace kestrin_desktop::updater::transport {
namespace {

// Matches parts of words in any letter case, so "SSL_read" counts through "ssl".
bool mentions_tls(std::string_view text) {
    auto low = kestrin_core::model::ascii_lower(text);
    for (auto word : {"certificate", "tls", "ssl", "handshake", "trust", "x509", "schannel"})
        if (low.find(word) != low.npos)
            return true;
    return false;
}

std::string description(const Failure& f) {
    using K = Failure::Kind;
    switch (f.kind) {
    case K::Status:
        return f.status == 407 ? "the proxy needs a sign-in Kestrin can't give"
                               : "the server answered HTTP " + std::to_string(f.status);
    case K::Io:
        // A broken secure connection can surface as a plain send or receive error, so the client's
        // text decides the wording.
        return mentions_tls(f.text)
                   ? "the certificate isn't trusted or the secure connection failed (" + f.text + ")"
                   : "the connection failed (" + f.text + ")";
    case K::Tls:
        return "the certificate isn't trusted or the secure connection failed (" + f.text + ")";
    case K::Timeout:
        return "the connection timed out";
    case K::Dns:
        return "the name couldn't be looked up (DNS)";
    case K::Connect:
        return "the connection failed";
    case K::ProxyRefused:
        return "the proxy refused (" + f.text + ")";
    case K::Other:
        break;
    }
    return f.text;
}

} // namespace

std::string url_host(std::string_view url) {
    std::string_view rest;
    if (url.starts_with("https://"))
        rest = url.substr(8);
    else if (url.starts_with("http://"))
        rest = url.substr(7);
    else
        return "the server";
    // Cuts at the first slash before looking for an @, so one in the path does no harm. Of
    // "user@host:8443/x" after the scheme, "host:8443" remains: sign-in details stay out of
    // messages, the port stays in.
    auto host = rest.substr(0, rest.find('/'));
    if (auto at = host.rfind('@'); at != host.npos)
        host = host.substr(at + 1);
    return std::string(host);
}

std::string describe_error(std::string_view url, const Failure& failure) {
    return "Couldn't reach " + url_host(url) + ": " + description(failure);
}

// Moves the stop error out of the outcome, so call it once. An HTTP error status counts as success
// here, since a response did arrive; callers must check head.status themselves.
base::Result<void> finish(Outcome& out) {
    if (out.stop)
        return std::move(*out.stop);
    if (out.failure)
        return base::Error::io(describe_error(out.url, *out.failure));
    return base::ok();
}

std::string describe_status(std::string_view url, long status) {
    return describe_error(url, Failure{Failure::Kind::Status, status, {}});
}

} // namespace kestrin_desktop::updater::transport
