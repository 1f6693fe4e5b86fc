/*
 * Decides whether a release manifest gives this installation something to install. decide() parses
 * the text, compares its identity with the build's, looks up the target, orders the two versions
 * and only then weighs "required" and the rollout share. The result is either an Offer or the
 * Verdict of the first test that failed. compare_versions supplies the ordering by splitting both
 * texts with parse_version. Nothing is kept between calls.
 */
#include "app/updater/decide.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include "app/updater/build.hpp"

namespace kestrin_desktop::updater {

// There is no default case, so a compiler can warn when a new verdict lacks its text. A value
// outside the enum reads as malformed.
std::string_view verdict_text(Verdict v) {
    switch (v) {
    case Verdict::Malformed:
        return "malformed";
    case Verdict::WrongApp:
        return "wrong_app";
    case Verdict::WrongArtifact:
        return "wrong_artifact";
    case Verdict::WrongChannel:
        return "wrong_channel";
    case Verdict::NoTarget:
        return "no_target";
    case Verdict::UpToDate:
        return "up_to_date";
    case Verdict::Older:
        return "older";
    case Verdict::RolloutDeferred:
        return "rollout_deferred";
    }
    return "malformed";
}

// Relies on the order of the enum: the hard verdicts come first and end with WrongChannel. A new
// verdict must be placed on the right side of it.
bool is_hard(Verdict v) { return v <= Verdict::WrongChannel; }

BuildIdentity this_build() {
    return {build::APP, build::ARTIFACT, build::CHANNEL, build::VERSION, build::TARGET};
}

namespace {

struct Version {
    std::uint64_t core[3] = {0, 0, 0};
    // Views into the text given to parse_version, which must outlive this value.
    std::vector<std::string_view> pre;
};

// One core number: "0" is fine, but "01", an empty part, a sign or a value beyond 64 bits is
// refused.
std::optional<std::uint64_t> number(std::string_view s) {
    if (s.empty() || (s.size() > 1 && s[0] == '0'))
        return std::nullopt;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return n;
}

std::optional<Version> parse_version(std::string_view s) {
    // Build metadata goes first because it may hold a dash itself: in "1.0.0+a-b" the dash must
    // not start a pre-release.
    if (auto plus = s.find('+'); plus != s.npos)
        s = s.substr(0, plus);
    std::string_view pre;
    if (auto dash = s.find('-'); dash != s.npos) {
        pre = s.substr(dash + 1);
        s = s.substr(0, dash);
        if (pre.empty())
            return std::nullopt;
    }
    Version v;
    for (int i = 0; i < 3; ++i) {
        auto dot = s.find('.');
        if ((i < 2) == (dot == s.npos))
            return std::nullopt;
        auto n = number(s.substr(0, dot));
        if (!n)
            return std::nullopt;
        v.core[i] = *n;
        s = i < 2 ? s.substr(dot + 1) : std::string_view();
    }
    // Dots and dashes split alike, so "dev-6" and "dev.6" both give "dev" and "6". An empty
    // identifier, as in "dev..6" or "dev-", fails the whole version.
    for (std::size_t start = 0; !pre.empty();) {
        auto end = pre.find_first_of(".-", start);
        auto id = pre.substr(start, end == pre.npos ? pre.npos : end - start);
        if (id.empty())
            return std::nullopt;
        v.pre.push_back(id);
        if (end == pre.npos)
            break;
        start = end + 1;
    }
    return v;
}

bool all_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int compare_identifiers(std::string_view a, std::string_view b) {
    bool na = all_digits(a), nb = all_digits(b);
    if (na && nb) {
        // Leading zeros aside, a longer run of digits is the larger number.
        auto ta = a.substr(std::min(a.find_first_not_of('0'), a.size()));
        // For a run of zeros the search finds nothing and min() turns that into the full length,
        // leaving an empty rest; "0" and "00" are therefore equal.
        auto tb = b.substr(std::min(b.find_first_not_of('0'), b.size()));
        if (ta.size() != tb.size())
            return ta.size() < tb.size() ? -1 : 1;
        // With equal lengths, text order is number order. Nothing is converted, so a number of any
        // length compares without overflow.
        return ta.compare(tb) < 0 ? -1 : ta.compare(tb) > 0;
    }
    if (na != nb)
        return na ? -1 : 1; // numbers before words
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0;
}

} // namespace

int compare_versions(std::string_view a, std::string_view b) {
    auto va = parse_version(a), vb = parse_version(b);
    if (!va || !vb)
        return va ? 1 : (vb ? -1 : 0);
    for (int i = 0; i < 3; ++i)
        if (va->core[i] != vb->core[i])
            return va->core[i] < vb->core[i] ? -1 : 1;
    if (va->pre.empty() != vb->pre.empty())
        return va->pre.empty() ? 1 : -1; // a release comes after its pre-releases
    // The first difference decides: for "dev-6" and "dev-10" the words tie, then 6 has fewer
    // digits than 10 and comes first.
    for (std::size_t i = 0; i < std::min(va->pre.size(), vb->pre.size()); ++i)
        if (int c = compare_identifiers(va->pre[i], vb->pre[i]))
            return c;
    // When all shared identifiers tie, the shorter list comes first: 1.0.0-dev before 1.0.0-dev.1.
    if (va->pre.size() != vb->pre.size())
        return va->pre.size() < vb->pre.size() ? -1 : 1;
    return 0;
}

Decision decide(std::string_view manifest_text, const BuildIdentity& build, unsigned rollout_number) {
    auto m = Manifest::parse(manifest_text);
    if (!m)
        return Verdict::Malformed;
    if (m->app != build.app)
        return Verdict::WrongApp;
    if (m->artifact != build.artifact)
        return Verdict::WrongArtifact;
    if (m->channel != build.channel)
        return Verdict::WrongChannel;
    auto target = m->target(build.target);
    if (!target)
        return Verdict::NoTarget;
    // By precedence, not spelling: "0.0.0-dev.6" or "0.0.0-dev-6+x" is the running release.
    // Nothing in the manifest is signed, so a server must never move an installation back to
    // a build with known holes, "required" or not; a withdrawn release is replaced by a newer one.
    auto order = compare_versions(m->version, build.version);
    if (order == 0)
        return Verdict::UpToDate;
    // Also the result for a manifest version that doesn't parse, such as "1.2", as long as the
    // build's own version does.
    if (order < 0)
        return Verdict::Older;
    // Takes a copy of the target, since the pointer leads into the manifest, which ends with this
    // function.
    Offer offer{m->version, *target, m->notes_url, Offer::Reason::Required};
    if (m->required)
        return offer;
    // At 25 percent, number 24 gets the offer and 25 waits; at 0 percent nobody gets it unless the
    // release is required.
    if (rollout_number < m->rollout_percent) {
        offer.reason = Offer::Reason::Rollout;
        return offer;
    }
    return Verdict::RolloutDeferred;
}

} // namespace kestrin_desktop::updater
