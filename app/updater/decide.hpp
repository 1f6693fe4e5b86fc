#pragma once
// The decision: whether an accepted manifest offers this installation something to install.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/updater/manifest.hpp"

namespace kestrin_desktop::updater {

enum class Verdict : std::uint8_t {
    Malformed,
    WrongApp,
    WrongArtifact,
    WrongChannel,
    NoTarget,
    UpToDate,
    Older,
    RolloutDeferred,
};

// The verdict as it is printed: "malformed", "up_to_date", ...
std::string_view verdict_text(Verdict v);
// Hard verdicts fail the check; soft ones mean nothing to install now.
bool is_hard(Verdict v);

struct Offer {
    enum class Reason : std::uint8_t { Required, Rollout };
    std::string version;
    Target target;
    std::optional<std::string> notes_url;
    Reason reason = Reason::Rollout;
};

// What this build is, as the decision compares it.
struct BuildIdentity {
    std::string_view app;
    std::string_view artifact;
    std::string_view channel;
    std::string_view version;
    std::string_view target;
};
BuildIdentity this_build();

using Decision = std::variant<Verdict, Offer>;
Decision decide(std::string_view manifest_text, const BuildIdentity& build, unsigned rollout_number);

// Version precedence: major.minor.patch, then pre-release identifiers split at "." and "-",
// numbers compared as numbers; build metadata ignored. Negative when `a` comes first. A
// version that doesn't parse comes before every one that does.
int compare_versions(std::string_view a, std::string_view b);

} // namespace kestrin_desktop::updater
