// update-probe: runs one piece of the updater and prints the outcome as one JSON line.
//   update-probe manifest URL [options]
//   update-probe download URL SHA256 SIZE UPDATES_DIR [options]
//   update-probe decide MANIFEST_FILE ROLLOUT
// Options: --ca FILE, --limit-ms N (the manifest's time limit), --response-ms N, --body-ms N,
// --retry-ms N. Exit status 0 on success, 1 on an updater error, 2 on bad usage.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "app/updater/build.hpp"
#include "app/updater/decide.hpp"
#include "app/updater/transport/download.hpp"
#include "app/updater/transport/fetch_manifest.hpp"
#include "core/json/write.hpp"

namespace up = kestrin_desktop::updater;
namespace tr = kestrin_desktop::updater::transport;
using namespace std::chrono_literals;

namespace {

// Members are written in the order given, and each value goes out as a JSON string, numbers
// included.
void print(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string out;
    kestrin_core::json::Writer w(out);
    w.begin_object();
    for (const auto& [k, v] : members)
        w.member(k, v);
    w.end_object();
    std::cout << out << std::endl;
}

int usage() {
    std::cerr
        << "usage: update-probe manifest URL | download URL SHA256 SIZE UPDATES_DIR | decide FILE ROLLOUT"
           " [--ca FILE] [--limit-ms N] [--response-ms N] [--body-ms N] [--retry-ms N]\n";
    // Differs from the 1 returned for updater errors, so a calling script can tell a bad command
    // line from a failed run.
    return 2;
}

std::string user_agent() {
    return "kestrin/" + std::string(up::build::CHANNEL) + "/" + std::string(up::build::VERSION);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    tr::Config config;
    // Applies to the manifest command alone; a download takes its limits from the config.
    auto limit = std::chrono::milliseconds(60s);
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option takes the next argument as its value, whatever that is. One in last place has
        // no value and is kept as an operand: "decide FILE 10 --ca" gives four operands, matches
        // no command and ends in usage.
        if (a.starts_with("--") && i + 1 < argc) {
            std::string v = argv[++i];
            if (a == "--ca")
                config.ca_file = v;
            else if (a == "--limit-ms")
                limit = std::chrono::milliseconds(std::stoll(v));
            else if (a == "--response-ms")
                config.response_limit = std::chrono::milliseconds(std::stoll(v));
            else if (a == "--body-ms")
                config.body_limit = std::chrono::milliseconds(std::stoll(v));
            else if (a == "--retry-ms")
                config.retry_pause = std::chrono::milliseconds(std::stoll(v));
            else
                return usage();
        } else {
            args.push_back(a);
        }
    }
    if (args.size() == 2 && args[0] == "manifest") {
        tr::ManifestCache cache;
        auto text = tr::fetch_manifest(cache, args[1], user_agent(), limit, config);
        // print returns nothing, so the comma operator makes 1 the exit status after the error
        // line is out.
        if (!text)
            return print({{"error", text.error().message}}), 1;
        // The cache starts empty on each run, so the etag shown comes from this fetch; it is an
        // empty string when the cache holds none.
        print({{"manifest", *text}, {"etag", cache.etag.value_or("")}});
        return 0;
    }
    if (args.size() == 5 && args[0] == "download") {
        // The first field stays empty, and the hash and size come from the command line, so a test
        // can pass wrong ones to see how the download reacts. The URL is given both here and to
        // the call below.
        up::Target target{"", args[1], args[2], std::stoull(args[3])};
        auto path = tr::download(args[1], user_agent(), target, args[4], config);
        if (!path)
            return print({{"error", path.error().message}}), 1;
        print({{"path", path->string()}});
        return 0;
    }
    if (args.size() == 3 && args[0] == "decide") {
        std::ifstream in(args[1], std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        // Works from a local file and this build's own details; the rollout number from the
        // command line stands in for the machine's own.
        auto decision = up::decide(text, up::this_build(), static_cast<unsigned>(std::stoul(args[2])));
        // A verdict means there is no offer, which is still a successful run: both branches exit
        // with 0, and the caller tells them apart by the member's name.
        if (auto verdict = std::get_if<up::Verdict>(&decision))
            print({{"verdict", std::string(up::verdict_text(*verdict))}});
        else {
            auto& offer = std::get<up::Offer>(decision);
            print({{"offer", offer.version},
                   {"url", offer.target.url},
                   {"reason", offer.reason == up::Offer::Reason::Required ? "required" : "rollout"}});
        }
        return 0;
    }
    return usage();
}
