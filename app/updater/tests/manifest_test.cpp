// Accepting release manifests, the decision they lead to, and the rollout number.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "app/updater/decide.hpp"
#include "app/updater/manifest.hpp"
#include "app/updater/rollout.hpp"
#include "app/updater/tests/temp_dir.hpp"
#include "base/test_support/files.hpp"
#include "core/json/read.hpp"
#include "core/json/write.hpp"

namespace up = kestrin_desktop::updater;
namespace json = kestrin_core::json;

namespace {

// Checks which manifest texts are accepted, what decision an accepted one leads to, how versions
// are ordered and how the rollout number is kept in its file. The manifest cases share one path: a
// fresh good manifest is built as a JSON tree, an edit changes it, and the result is written out
// as text for Manifest::parse or decide. Expected values thus depend on the good manifest as well
// as on the edit. The version and rollout tests use plain strings and a temporary folder instead.
const std::string SHA(64, 'a');

// A manifest this build accepts and is offered; each case edits one piece of it.
json::Value good_manifest() {
    json::Object target{{"url", "files/kestrin-1.0.0.zip"}, {"size", 1234}, {"sha256", SHA}};
    // Version 1.0.0 is newer than the 0.0.0-dev-6 that the decision cases treat as current, and
    // 100 percent covers every rollout number below 100. Unedited, the manifest therefore ends in
    // an offer; changing these values shifts the verdicts expected in the Decision test.
    json::Object release{{"version", "1.0.0"},
                         {"targets", json::Object{{"linux-x86_64", target}}},
                         {"rollout_percent", 100},
                         {"distributions", json::Array{}}};
    return json::Object{{"schema", 1},       {"app", "kestrin"}, {"artifact", "desktop"},
                        {"channel", "dev"},  {"sequence", 7},    {"published_at", "today"},
                        {"release", release}};
}

std::string text_of(const json::Value& v) {
    std::string out;
    json::Writer(out).value(v);
    return out;
}

// Returns a reference into the caller's tree, so edits through it change m itself. It requires
// "release" to be present and an object, since neither lookup is checked.
json::Object& release_of(json::Value& m) { return *m.as_object()->find("release")->as_object(); }

// Works only while the target named linux-x86_64 is still there. Edits that replace the whole
// "targets" object go through release_of instead.
json::Object& target_of(json::Value& m) {
    return *release_of(m).find("targets")->as_object()->find("linux-x86_64")->as_object();
}

using Edit = std::function<void(json::Value&)>;

// Starts from a new manifest on each call, so one case's edit can't leak into the next.
std::string edited(const Edit& edit) {
    auto m = good_manifest();
    edit(m);
    return text_of(m);
}

} // namespace

TEST(ManifestAcceptance, FollowsTheFieldRules) {
    struct Case {
        const char* what;
        Edit edit;
        bool accepted;
    };
    // Makes an edit that replaces all targets with n valid ones named t0, t1 and so on. With 64
    // the manifest passes and with 65 it fails, so only the count decides; an empty object is
    // accepted too.
    auto targets = [](int n) {
        return [n](json::Value& m) {
            json::Object all;
            for (int i = 0; i < n; ++i)
                all.insert_or_assign("t" + std::to_string(i),
                                     json::Object{{"url", "a"}, {"size", 1}, {"sha256", SHA}});
            release_of(m).insert_or_assign("targets", all);
        };
    };
    auto set_release = [](const char* key, json::Value v) {
        // Captures by value because the edit runs after set_release has returned. The key is kept
        // as a bare pointer, so it must be a string literal or otherwise outlive the cases.
        return [=](json::Value& m) { release_of(m).insert_or_assign(key, v); };
    };
    // Numbers aren't all read alike: schema 1.0 is refused though it equals 1, while rollout 100.0
    // passes as a whole number and 100.5 doesn't. A numeric command is accepted for the direct
    // kind, yet a control character in a deb command refuses the whole manifest.
    const Case cases[] = {
        {"as is", [](json::Value&) {}, true},
        {"schema 1.0", [](json::Value& m) { m.as_object()->insert_or_assign("schema", 1.0); }, false},
        {"schema 2", [](json::Value& m) { m.as_object()->insert_or_assign("schema", 2); }, false},
        {"unknown keys everywhere",
         [](json::Value& m) {
             // Adds an unknown key at the root, in the release and in the target, since each level
             // has to ignore keys it doesn't know.
             m.as_object()->insert_or_assign("extra", 1);
             release_of(m).insert_or_assign("extra", json::Object{});
             target_of(m).insert_or_assign("extra", "x");
         },
         true},
        {"upper-case sha256",
         [](json::Value& m) { target_of(m).insert_or_assign("sha256", std::string(64, 'A')); }, false},
        {"short sha256",
         [](json::Value& m) { target_of(m).insert_or_assign("sha256", std::string(63, 'a')); }, false},
        {"rollout 100.0", set_release("rollout_percent", 100.0), true},
        {"rollout 100.5", set_release("rollout_percent", 100.5), false},
        {"rollout -1", set_release("rollout_percent", -1), false},
        {"rollout 101", set_release("rollout_percent", 101), false},
        {"64 targets", targets(64), true},
        {"65 targets", targets(65), false},
        {"no targets", targets(0), true},
        {"target name with five segments",
         [](json::Value& m) {
             release_of(m).insert_or_assign(
                 "targets",
                 json::Object{{"a-b-c-d-e", json::Object{{"url", "a"}, {"size", 1}, {"sha256", SHA}}}});
         },
         false},
        {"target name with _ in its first segment",
         [](json::Value& m) {
             // The underscore is refused for its place, not as a character: linux-x86_64 carries
             // one in its second segment and is accepted.
             release_of(m).insert_or_assign(
                 "targets",
                 json::Object{{"a_b-c", json::Object{{"url", "a"}, {"size", 1}, {"sha256", SHA}}}});
         },
         false},
        {"negative size", [](json::Value& m) { target_of(m).insert_or_assign("size", -1); }, false},
        {"size 2^53", [](json::Value& m) { target_of(m).insert_or_assign("size", std::uint64_t{1} << 53); },
         false},
        {"sequence 0", [](json::Value& m) { m.as_object()->insert_or_assign("sequence", 0); }, false},
        {"app with a capital", [](json::Value& m) { m.as_object()->insert_or_assign("app", "Kestrin"); },
         false},
        {"app of 33 bytes",
         [](json::Value& m) { m.as_object()->insert_or_assign("app", std::string(33, 'a')); }, false},
        {"version starting with a dot", set_release("version", ".1"), false},
        {"version with a space", set_release("version", "1 0"), false},
        {"required as text", set_release("required", "yes"), false},
        {"notes_url over http", set_release("notes_url", "http://example.org/notes"), false},
        {"notes_url with a no-break space", set_release("notes_url", "https://example.org/a\u00a0b"), false},
        {"notes_url", set_release("notes_url", "https://example.org/notes"), true},
        {"two distributions of one kind",
         set_release("distributions",
                     json::Array{json::Object{{"kind", "deb"}}, json::Object{{"kind", "deb"}}}),
         false},
        {"direct distribution with a numeric command",
         set_release("distributions", json::Array{json::Object{{"kind", "direct"}, {"command", 5}}}), true},
        {"command with a control character",
         set_release("distributions", json::Array{json::Object{{"kind", "deb"}, {"command", "a\u0085b"}}}),
         false},
        {"package with a space",
         set_release("distributions", json::Array{json::Object{{"kind", "deb"}, {"package", "a b"}}}), false},
        {"published_at of 2049 characters",
         [](json::Value& m) { m.as_object()->insert_or_assign("published_at", std::string(2049, 'x')); },
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(up::Manifest::parse(edited(c.edit)).has_value(), c.accepted) << c.what;
    EXPECT_FALSE(up::Manifest::parse("{\"schema\":1e0}").has_value());
    EXPECT_FALSE(up::Manifest::parse("not json").has_value());
}

TEST(ManifestAcceptance, KeepsTheTextsOrderOfTargets) {
    auto text = edited([](json::Value&) {});
    auto pos = text.find("\"linux-x86_64\"");
    // The new target is spliced into the text ahead of the existing one. By name zz-last sorts
    // after linux-x86_64, so a parser that sorted its keys would return them the other way round.
    // The trailing comma keeps the JSON valid.
    text.insert(pos, "\"zz-last\":{\"url\":\"z\",\"size\":1,\"sha256\":\"" + SHA + "\"},");
    auto m = up::Manifest::parse(text);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->targets.size(), 2u);
    EXPECT_EQ(m->targets[0].name, "zz-last");
    EXPECT_EQ(m->targets[1].name, "linux-x86_64");
    EXPECT_EQ(m->targets[1].size, 1234u);
}

TEST(Decision, GoesInOrder) {
    struct Case {
        const char* what;
        Edit edit;
        // The installation's own number, compared with rollout_percent: at 30 percent, 29 gets the
        // offer and 30 is deferred. An offer needs a number strictly below the percentage, so 0
        // percent reaches no one.
        unsigned rollout;
        std::string expected; // a verdict, or "offer:required" / "offer:rollout"
    };
    auto root = [](const char* key, const char* value) {
        return [=](json::Value& m) { m.as_object()->insert_or_assign(key, value); };
    };
    auto release = [](const char* key, json::Value v) {
        return [=](json::Value& m) { release_of(m).insert_or_assign(key, v); };
    };
    // Applies both edits to the same tree, a first. Two reasons for refusal in one manifest show
    // which check wins, as when a wrong app is reported ahead of a wrong channel.
    auto both = [](Edit a, Edit b) {
        return [=](json::Value& m) {
            a(m);
            b(m);
        };
    };
    // The version is compared before "required" is looked at, so a required dev-5 is still older
    // than dev-6. Required then skips the rollout, giving an offer even at 0 percent. A version
    // that can't be parsed is reported as older, not as malformed.
    const Case cases[] = {
        {"malformed before anything",
         both(root("app", "other"), [](json::Value& m) { m.as_object()->insert_or_assign("schema", 2); }), 0,
         "malformed"},
        {"wrong app before wrong channel", both(root("app", "other"), root("channel", "beta")), 0,
         "wrong_app"},
        {"wrong artifact", root("artifact", "cli"), 0, "wrong_artifact"},
        {"wrong channel", root("channel", "beta"), 0, "wrong_channel"},
        {"no target of this build",
         [](json::Value& m) { release_of(m).insert_or_assign("targets", json::Object{}); }, 0, "no_target"},
        {"same version", release("version", "0.0.0-dev-6"), 0, "up_to_date"},
        {"same precedence, dotted", release("version", "0.0.0-dev.6"), 0, "up_to_date"},
        {"same precedence, leading zero", release("version", "0.0.0-dev-06"), 0, "up_to_date"},
        {"same precedence, build metadata", release("version", "0.0.0-dev-6+x"), 0, "up_to_date"},
        {"older pre-release", release("version", "0.0.0-dev-5"), 0, "older"},
        {"older pre-release, even required",
         both(release("version", "0.0.0-dev-5"), release("required", true)), 0, "older"},
        {"dev-10 comes after dev-9 and dev-6", release("version", "0.0.0-dev-10"), 0, "offer:rollout"},
        {"unparsable version counts as older", release("version", "nightly"), 0, "older"},
        {"required ignores the rollout", both(release("required", true), release("rollout_percent", 0)), 0,
         "offer:required"},
        {"within the rollout", release("rollout_percent", 30), 29, "offer:rollout"},
        {"outside the rollout", release("rollout_percent", 30), 30, "rollout_deferred"},
        {"rollout 0 reaches nobody", release("rollout_percent", 0), 0, "rollout_deferred"},
    };
    for (const auto& c : cases) {
        // The result holds either a verdict or an offer; both are flattened into one string so
        // that a single column of expectations covers them.
        auto d = up::decide(edited(c.edit), up::this_build(), c.rollout);
        std::string got;
        if (auto v = std::get_if<up::Verdict>(&d))
            got = up::verdict_text(*v);
        else
            got = std::get<up::Offer>(d).reason == up::Offer::Reason::Required ? "offer:required"
                                                                               : "offer:rollout";
        EXPECT_EQ(got, c.expected) << c.what;
    }
    // std::get throws if the decision is a verdict, which fails the test before the offer's fields
    // are read.
    auto offer = std::get<up::Offer>(up::decide(edited([](json::Value&) {}), up::this_build(), 0));
    EXPECT_EQ(offer.version, "1.0.0");
    EXPECT_EQ(offer.target.sha256, SHA);
    EXPECT_TRUE(up::is_hard(up::Verdict::WrongChannel));
    EXPECT_FALSE(up::is_hard(up::Verdict::Older));
}

TEST(Decision, OrdersVersions) {
    struct Case {
        const char* a;
        const char* b;
        // The exact result of comparing a with b: -1, 0 or 1, not just its sign.
        int order;
    };
    // Numeric parts compare as numbers, so 1.10.0 is above 1.9.0. A hyphen inside the pre-release
    // separates parts as a dot does: dev-10 splits into dev and 10 and beats dev-9, where
    // comparing whole words would put it below. Text ranks above a number, a longer list above its
    // own prefix, and build metadata doesn't count. The last two, one lacking a part and one with
    // a leading zero, rank below even 0.0.1.
    const Case cases[] = {
        {"1.0.0", "1.0.0", 0},
        {"1.0.0", "1.0.1", -1},
        {"1.10.0", "1.9.0", 1},
        {"1.0.0-rc.1", "1.0.0", -1},
        {"0.0.0-dev-10", "0.0.0-dev-9", 1},
        {"1.0.0-alpha", "1.0.0-1", 1},
        {"1.0.0-a.b", "1.0.0-a", 1},
        {"1.0.0+build.5", "1.0.0", 0},
        {"1.0", "0.0.1", -1},
        {"01.0.0", "0.0.1", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(up::compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
        // The swapped call must give the opposite sign, which catches a rule applied to one side
        // only.
        EXPECT_EQ(up::compare_versions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
}

TEST(RolloutNumber, KeepsAValidFileAndReplacesABadOne) {
    TempDir dir;
    auto bucket = dir.path() / "update-bucket";
    auto write = [&](const std::string& s) { base::test_support::write_file(bucket, s); };
    auto read = [&] { return base::test_support::read_file(bucket); };
    struct Case {
        const char* content;
        int number; // -1: replaced by a fresh random value
    };
    // 4294967295 is the largest 32-bit unsigned value and gives 95, its remainder by 100; one more
    // is out of range and the file is replaced. Surrounding spaces, a plus sign and a missing
    // newline are tolerated, a minus sign isn't.
    const Case cases[] = {
        {"4294967295\n", 95}, {" +42 \n", 42}, {"7", 7}, {"4294967296\n", -1},
        {"letters\n", -1},    {"-3\n", -1},    {"", -1},
    };
    for (const auto& c : cases) {
        write(c.content);
        auto n = up::rollout_number(dir.path());
        ASSERT_TRUE(n) << c.content;
        EXPECT_LT(*n, 100u);
        if (c.number >= 0) {
            EXPECT_EQ(*n, static_cast<unsigned>(c.number)) << c.content;
            // The bytes must be untouched, so even " +42 " isn't tidied into a canonical form.
            EXPECT_EQ(read(), c.content) << "a valid file is never rewritten";
        } else {
            auto now = read();
            ASSERT_TRUE(now.ends_with('\n')) << c.content;
            // The number returned must come from the value now in the file; otherwise the next
            // call would read a different one.
            EXPECT_EQ(std::stoull(now) % 100, *n) << c.content;
            // The bucket file must be the folder's only entry, so a leftover from writing it would
            // raise the count to 2.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
                << "no temporary file";
        }
    }
    // With no file at all, the first call has to choose and save a number, and the second has to
    // read that one back.
    std::filesystem::remove(bucket);
    auto first = up::rollout_number(dir.path());
    ASSERT_TRUE(first);
    EXPECT_EQ(*up::rollout_number(dir.path()), *first) << "the number stays once chosen";
}
