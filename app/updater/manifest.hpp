#pragma once
// The release manifest: one JSON document per app, artifact and channel, accepted only when
// every listed field keeps its rules.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin_desktop::updater {

struct Target {
    std::string name;
    std::string url;
    std::string sha256; // 64 lower-case hex digits
    std::uint64_t size = 0;
    bool operator==(const Target&) const = default;
};

struct Distribution {
    std::string kind;
    std::optional<std::string> version;
    std::optional<std::string> command;
};

struct Manifest {
    std::string app;
    std::string artifact;
    std::string channel;
    std::uint64_t sequence = 0;
    std::string published_at;
    std::string version;
    std::vector<Target> targets; // in the order the targets object gives them
    std::uint64_t rollout_percent = 0;
    bool required = false;
    std::vector<Distribution> distributions;
    std::optional<std::string> notes_url;

    // The accepted manifest, or nothing: a manifest is never rejected in more detail.
    static std::optional<Manifest> parse(std::string_view text);

    const Target* target(std::string_view name) const;
};

} // namespace kestrin_desktop::updater
