// Readers of what web clients and helper programs send: URL queries, API routes, static
// paths, the settings file and the tailnet's status.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/test_support/files.hpp"
#include "base/test_support/temp_dir.hpp"
#include "core/json/read.hpp"
#include "core/json/write.hpp"
#include "core/server/web.hpp"
#include "core/server/web/addresses.hpp"
#include "core/server/web/handler.hpp"
#include "core/server/web/route.hpp"
#include "core/server/web/text.hpp"

namespace fs = std::filesystem;
using base::test_support::TempDir;
using namespace kestrin_core;
using namespace kestrin_core::server;

namespace {

// Comparing values as text checks a whole JSON value in one step. The expected strings therefore
// list object keys in alphabetical order, whatever order the query or body gave them in.
std::string text_of(const kestrin_core::json::Value& v) { return kestrin_core::json::to_text(v); }

TEST(WebQuery, PairsAreDecodedAndABadOneIsRefused) {
    struct Case {
        std::string_view query;
        std::optional<web::Query> want; // none: refused
    };
    // Empty pairs between "&" signs vanish, a later value for the same key wins, and a key without
    // "=" gets an empty value. Only the first "=" separates, so "k=a=b" gives k the value "a=b".
    // Keys are decoded like values: "%41=%4a" is A with J. The zero byte needs the counted string
    // constructor, because a plain literal would end at it and compare as empty.
    const Case cases[] = {
        {"", web::Query{}},
        {"&&", web::Query{}},
        {"q=a%20b+c", web::Query{{"q", "a b c"}}},
        {"a=1&a=2", web::Query{{"a", "2"}}},
        {"flag&x=", web::Query{{"flag", ""}, {"x", ""}}},
        {"k=a=b", web::Query{{"k", "a=b"}}},
        {"ok=%C3%A9", web::Query{{"ok", "\xc3\xa9"}}},
        {"%41=%4a", web::Query{{"A", "J"}}},
        {"n=%00", web::Query{{"n", std::string(1, '\0')}}},
        // Skipping a pair that doesn't decode would drop a filter and answer with every card.
        {"bad=%zz&ok=1", std::nullopt},
        {"bad=%4&ok=1", std::nullopt},
        {"bad=%&ok=1", std::nullopt},
        {"q=%ff", std::nullopt}, // a lone 0xFF byte isn't UTF-8
        {"%ff=1", std::nullopt},
        {"ok=1&q=%C3", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = web::parse_query(c.query);
        // The assertions on ok() end the test before the value or the error of the wrong kind of
        // result is read.
        if (c.want) {
            ASSERT_TRUE(got.ok()) << c.query;
            EXPECT_EQ(*got, *c.want) << c.query;
        } else {
            ASSERT_FALSE(got.ok()) << c.query;
            EXPECT_EQ(got.error().code, base::Code::InvalidParams) << c.query;
            // Broken escapes and bytes that aren't UTF-8 share one message, and it doesn't say
            // which pair was at fault.
            EXPECT_EQ(got.error().message, "the query must be percent-encoded UTF-8") << c.query;
        }
    }
}

TEST(WebQuery, CardQueryAndDeckFilter) {
    struct Case {
        std::string_view query;
        // One field serves both outcomes because JSON text and an error message can't be mistaken
        // for each other: a query that passes or fails unexpectedly still mismatches here.
        std::string_view params; // or the error message
    };
    // Numbers must fit 32 unsigned bits: 4294967295 passes as a seed and 4294967296 is refused as
    // a limit. One leading plus is allowed once decoded, so "%2B7" is 7 while "%2B%2B1" fails. The
    // flags never fail: "true" gives true, and "yes" or "TRUE" quietly give false. Keys that
    // card_query doesn't know, such as "other", are left out.
    const Case cases[] = {
        {"limit=20&due=true&sort=due&desc=yes", R"({"desc":false,"due":true,"limit":20,"sort":"due"})"},
        {"q=x&tag=t&deck_id=d&other=1", R"({"deck_id":"d","q":"x","tag":"t"})"},
        {"offset=%2B7&seed=4294967295", R"({"offset":7,"seed":4294967295})"},
        {"limit=-1", "limit must be a whole number"},
        {"limit=4294967296", "limit must be a whole number"},
        {"offset=", "offset must be a whole number"},
        {"seed=%2B%2B1", "seed must be a whole number"},
        {"limit=+5", "limit must be a whole number"}, // "+" in a query is a space
        {"limit=1.0", "limit must be a whole number"},
        {"due=TRUE", R"({"due":false})"},
    };
    for (const auto& c : cases) {
        // Each query here decodes, so value() holds and an error can come only from card_query.
        auto params = web::card_query(web::parse_query(c.query).value());
        if (params.ok()) {
            EXPECT_EQ(text_of(*params), c.params) << c.query;
        } else {
            EXPECT_EQ(params.error().code, base::Code::InvalidParams) << c.query;
            EXPECT_EQ(params.error().message, c.params) << c.query;
        }
    }
    // A missing deck_id becomes null, while one given without a value stays an empty string. The
    // two must remain distinct in what reaches the core.
    EXPECT_EQ(text_of(web::deck_filter(web::parse_query("deck_id=abc&x=1").value())), R"({"deck_id":"abc"})");
    EXPECT_EQ(text_of(web::deck_filter(web::parse_query("deck_id").value())), R"({"deck_id":""})");
    EXPECT_EQ(text_of(web::deck_filter(web::parse_query("x=1").value())), R"({"deck_id":null})");
}

TEST(WebRoute, TheTableMapsMethodsAndPathsOntoCoreMethods) {
    // The body carries an id of its own, so the PATCH cases show the path's id winning. The same
    // body goes along with GET and DELETE, where none of it may appear in the params.
    const auto body = *kestrin_core::json::parse(R"({"id":"other","name":"n"})");
    struct Case {
        std::string_view method, target;
        // An empty list_key stands for a route that has none; the check below turns a missing one
        // into "" to match.
        std::string_view core_method, params, list_key;
    };
    // Ids are taken from the path as they stand: "%41" isn't decoded to "A", and "/v1/cards/"
    // yields an empty id instead of a missing route. Posting a review stores the path's id under
    // card_id, so the body's id stays beside it. Only the listings of decks, cards and tags name a
    // list_key.
    const Case cases[] = {
        {"GET", "/v1/decks", "decks.list", "{}", "decks"},
        {"GET", "/v1/cards?limit=2", "cards.list", R"({"limit":2})", "cards"},
        {"GET", "/v1/tags?deck_id=d", "tags.list", R"({"deck_id":"d"})", "tags"},
        {"GET", "/v1/stats", "stats", R"({"deck_id":null})", ""},
        {"GET", "/v1/settings", "settings.get", "{}", ""},
        {"GET", "/v1/review/next", "review.next", R"({"deck_id":null})", ""},
        {"GET", "/v1/cards/C1", "cards.get", R"({"id":"C1"})", ""},
        {"GET", "/v1/cards/", "cards.get", R"({"id":""})", ""},
        {"GET", "/v1/cards/%41/reviews", "cards.history", R"({"id":"%41"})", ""},
        {"POST", "/v1/decks", "decks.create", R"({"id":"other","name":"n"})", ""},
        {"POST", "/v1/cards", "cards.create", R"({"id":"other","name":"n"})", ""},
        {"POST", "/v1/cards/C1/reviews", "review.answer", R"({"card_id":"C1","id":"other","name":"n"})", ""},
        {"PATCH", "/v1/settings", "settings.update", R"({"id":"other","name":"n"})", ""},
        {"PATCH", "/v1/decks/D1", "decks.update", R"({"id":"D1","name":"n"})", ""},
        {"PATCH", "/v1/cards/C1", "cards.update", R"({"id":"C1","name":"n"})", ""},
        {"DELETE", "/v1/decks/D1", "decks.delete", R"({"id":"D1"})", ""},
        {"DELETE", "/v1/cards/C1", "cards.delete", R"({"id":"C1"})", ""},
    };
    for (const auto& c : cases) {
        // Without a "?" the mark is npos. The path's substr then takes the whole target, but mark
        // + 1 would wrap to 0 and hand the whole target over as the query, hence the choice below.
        auto mark = c.target.find('?');
        auto path = c.target.substr(0, mark);
        auto query =
            web::parse_query(mark == std::string_view::npos ? "" : c.target.substr(mark + 1)).value();
        auto r = web::route(c.method, path, query, body);
        ASSERT_TRUE(r.ok()) << c.method << " " << c.target << ": " << r.error().message;
        EXPECT_EQ(r->method, c.core_method) << c.target;
        EXPECT_EQ(text_of(r->params), c.params) << c.target;
        EXPECT_EQ(r->list_key.value_or(""), c.list_key) << c.target;
    }
    // Methods and paths match exactly, including case. HEAD isn't answered as GET, a single deck
    // can be patched or deleted but not fetched, and "/v1/decks/" misses although "/v1/cards/"
    // matches. Extra segments such as the final "x" miss too.
    const std::pair<std::string_view, std::string_view> missing[] = {
        {"GET", "/v1/decks/D1"},
        {"PUT", "/v1/cards/C1"},
        {"HEAD", "/v1/decks"},
        {"GET", "/v1/Decks"},
        {"GET", "/v1/decks/"},
        {"POST", "/v1/cards/C1"},
        {"GET", "/v1/review"},
        {"GET", "/v1/"},
        {"DELETE", "/v1/settings"},
        {"get", "/v1/decks"},
        {"GET", "/v1/cards/C1/reviews/x"},
    };
    for (auto [method, path] : missing) {
        auto r = web::route(method, path, {}, kestrin_core::json::Object{});
        ASSERT_FALSE(r.ok()) << method << " " << path;
        EXPECT_EQ(r.error().code, base::Code::NotFound);
        // The message repeats the method and path just as they were given, so "get" stays in lower
        // case.
        EXPECT_EQ(r.error().message, "route " + std::string(method) + " " + std::string(path) + " not found");
    }
}

TEST(WebRoute, APathIdReplacesTheBodysAndOtherBodiesPassUnchanged) {
    EXPECT_EQ(text_of(web::with_path_id(*kestrin_core::json::parse(R"({"id":"B"})"), "id", "P")),
              R"({"id":"P"})");
    // An array or a string has no field to replace, so with_path_id hands it back as it came and
    // reports no error.
    EXPECT_EQ(text_of(web::with_path_id(*kestrin_core::json::parse("[1]"), "id", "P")), "[1]");
    EXPECT_EQ(text_of(web::with_path_id(kestrin_core::json::Value("x"), "card_id", "P")), R"("x")");
}

TEST(WebStatic, PathsChooseAFileInsideTheFolderOrTheStartPage) {
    TempDir dir;
    // This variable doesn't hide the namespace of the same name: a name before "::" is looked up
    // only among namespaces and types, so web::static_file(web, ...) still compiles.
    auto web = dir.path / "web";
    fs::create_directories(web / "assets");
    fs::create_directories(web / "docs");
    // Each stream is a temporary that closes at the end of its statement, so the content is on
    // disk before static_file looks.
    std::ofstream(web / "index.html") << "i";
    std::ofstream(web / "assets/app.js") << "a";
    std::ofstream(web / "docs/index.html") << "d";
    // The secret lies beside the web folder, not in it, so reaching it by any path means having
    // left the folder.
    std::ofstream(dir.path / "secret") << "s";
    // Neither "/out" nor "/up/secret" contains "..", so checking the path's text can't reveal that
    // they lead outside; the links have to be followed. The link in.js shows that links as such
    // aren't refused.
    fs::create_symlink(dir.path / "secret", web / "out");
    fs::create_symlink(web / "assets/app.js", web / "in.js");
    fs::create_symlink(dir.path, web / "up");
    struct Case {
        std::string_view path, file;
    };
    // Repeated slashes collapse and a "." in the middle is dropped, but a "." at the start gives
    // the start page. Any ".." does too, even in "/assets/../assets/app.js", which would end up
    // inside. Escapes aren't decoded, so "%2e%2e" is only an odd name that doesn't exist. A
    // folder's own index.html is served only when named in full.
    const Case cases[] = {
        {"/", "index.html"},
        {"", "index.html"},
        {"///", "index.html"},
        {"/assets/app.js", "assets/app.js"},
        {"//assets///app.js", "assets/app.js"},
        {"/assets/./app.js", "assets/app.js"},
        {"/./assets/app.js", "index.html"},
        {"/assets/../assets/app.js", "index.html"},
        {"/../secret", "index.html"},
        {"/docs/", "index.html"},
        {"/docs", "index.html"}, // a folder isn't a file
        {"/docs/index.html", "docs/index.html"},
        {"/assets/missing.js", "index.html"},
        {"/out", "index.html"},       // a link out of the folder
        {"/up/secret", "index.html"}, // a linked folder out of it
        {"/in.js", "in.js"},          // a link that stays inside
        {"/%2e%2e/secret", "index.html"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(web::static_file(web, c.path), c.file) << c.path;
}

TEST(WebStatic, TypesAndCachingFollowTheFileName) {
    struct Case {
        std::string_view file, type, cache;
    };
    // The extension counts from the last dot and is case-sensitive, so "a.JS" falls back to the
    // general binary type, as does "archive.tar.gz", whose "gz" isn't known. The dot in
    // "v1.2/README" belongs to the folder and gives no type. With no-cache a browser must ask
    // again before reusing a page; the other files may be reused for 3600 seconds, one hour.
    const Case cases[] = {
        {"index.html", "text/html; charset=utf-8", "no-cache"},
        {"docs/index.html", "text/html; charset=utf-8", "no-cache"},
        {"a.js", "text/javascript; charset=utf-8", "public, max-age=3600"},
        {"a.mjs", "text/javascript; charset=utf-8", "public, max-age=3600"},
        {"a.JS", "application/octet-stream", "public, max-age=3600"},
        {"s.css", "text/css; charset=utf-8", "public, max-age=3600"},
        {"m.webmanifest", "application/json", "public, max-age=3600"},
        {"d.json", "application/json", "public, max-age=3600"},
        {"i.svg", "image/svg+xml", "public, max-age=3600"},
        {"i.png", "image/png", "public, max-age=3600"},
        {"favicon.ico", "image/x-icon", "public, max-age=3600"},
        {"f.woff2", "font/woff2", "public, max-age=3600"},
        {"v1.2/README", "application/octet-stream", "public, max-age=3600"},
        {"archive.tar.gz", "application/octet-stream", "public, max-age=3600"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(web::content_type(c.file), c.type) << c.file;
        EXPECT_EQ(web::cache_control(c.file), c.cache) << c.file;
    }
}

TEST(WebStatus, TailnetHostsComeOnlyFromARunningBackend) {
    struct Case {
        std::string_view json;
        std::vector<std::string> hosts;
    };
    // The DNS name comes first, without its trailing dots, then the first IPv4 address; IPv6
    // addresses and entries that aren't strings are passed over. A name of dots alone is empty and
    // left out, as is one that isn't a string, and the address still counts. Without a list of
    // addresses nothing is returned, not even a good name.
    const Case cases[] = {
        {R"({"BackendState":"Running","Self":{"DNSName":"studio.tail.ts.net.","TailscaleIPs":["fd7a:115c:a1e0::1","100.64.0.7"]}})",
         {"studio.tail.ts.net", "100.64.0.7"}},
        {R"({"BackendState":"Stopped","Self":{"DNSName":"a","TailscaleIPs":["100.1.1.1"]}})", {}},
        {R"({"BackendState":"Running","Self":{"DNSName":"a...","TailscaleIPs":["fd7a::1"]}})", {"a"}},
        {R"({"BackendState":"Running","Self":{"DNSName":"...","TailscaleIPs":["100.1.1.1"]}})",
         {"100.1.1.1"}},
        {R"({"BackendState":"Running","Self":{"DNSName":"a"}})", {}},
        {R"({"BackendState":"Running","Self":{"DNSName":"a","TailscaleIPs":"100.1.1.1"}})", {}},
        {R"({"BackendState":"Running","Self":{"DNSName":7,"TailscaleIPs":[1,"100.2.2.2","100.3.3.3"]}})",
         {"100.2.2.2"}},
        {R"({"BackendState":"Running"})", {}},
        {R"({"BackendState":"Running","Self":null})", {}},
        {"not json", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(web::addresses::tailnet_hosts(c.json), c.hosts) << c.json;
}

TEST(WebStatus, UrlsDropRepeatsThatFollowEachOther) {
    // Only neighbours are compared: the second "a" goes, but the one after "b" stays. The order of
    // the hosts is kept.
    EXPECT_EQ(web::addresses::urls({"a", "a", "b", "a"}, 8787),
              (std::vector<std::string>{"http://a:8787", "http://b:8787", "http://a:8787"}));
    EXPECT_EQ(web::addresses::urls({}, 1), std::vector<std::string>{});
    for (auto bind : {"127.0.0.1", "127.1.2.3", "::1", "localhost"})
        EXPECT_TRUE(web::addresses::is_loopback(bind)) << bind;
    for (auto bind : {"127", "0.0.0.0", "::", "LOCALHOST", "localhost.", "[::1]"})
        EXPECT_FALSE(web::addresses::is_loopback(bind)) << bind;
}

TEST(WebConfig, TheFileHoldsExactlyTheSettingsRecord) {
    TempDir home;
    web::Config config{true, "0.0.0.0", 8787, "kw_0123456789ABCDEFGHJKMNPQRSTVWX"};
    ASSERT_TRUE(web::save_config(home.path, config).ok());
    const std::string text = base::test_support::read_file(home.path / "web.json");
    // The layout is compared byte for byte: fixed key order, two spaces of indent and no newline
    // at the end.
    EXPECT_EQ(text, "{\n  \"enabled\": true,\n  \"bind\": \"0.0.0.0\",\n  \"port\": 8787,\n"
                    "  \"token\": \"kw_0123456789ABCDEFGHJKMNPQRSTVWX\"\n}");
    EXPECT_FALSE(fs::exists(home.path / "web.json.tmp"));

    // A file someone made readable to all is replaced by a private one.
    fs::permissions(home.path / "web.json", fs::perms(0644));
    // A changed value makes the load below prove that the second save really replaced the content,
    // and not only the mode.
    config.enabled = false;
    ASSERT_TRUE(web::save_config(home.path, config).ok());
    struct stat st;
    ASSERT_EQ(::stat((home.path / "web.json").c_str(), &st), 0);
    // The mask drops the file type, which st_mode holds along with the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(web::load_config(home.path), config);

    // The flag tells whether the text loads. Unknown keys are ignored, but a missing or repeated
    // key, a value of the wrong type or text after the object refuses the whole file. The port
    // must be a whole number that fits 16 bits, so 70000, -1 and 1.5 fail.
    const std::pair<std::string_view, bool> texts[] = {
        {R"({"enabled":true,"bind":"b","port":1,"token":"t","extra":[1]})", true},
        {R"({"enabled":true,"bind":"b","port":1})", false},
        {R"({"enabled":true,"bind":"b","port":1,"port":2,"token":"t"})", false},
        {R"({"enabled":true,"bind":"b","port":70000,"token":"t"})", false},
        {R"({"enabled":true,"bind":"b","port":-1,"token":"t"})", false},
        {R"({"enabled":true,"bind":"b","port":1.5,"token":"t"})", false},
        {R"({"enabled":1,"bind":"b","port":1,"token":"t"})", false},
        {R"({"enabled":true,"bind":"b","port":1,"token":null})", false},
        {R"({"enabled":true,"bind":"b","port":1,"token":"t"} x)", false},
        {"{", false},
    };
    for (auto [text, ok] : texts) {
        // The temporary stream closes at the end of this line, so load_config reads the finished
        // text.
        std::ofstream(home.path / "web.json", std::ios::trunc) << text;
        EXPECT_EQ(web::load_config(home.path).has_value(), ok) << text;
    }
}

TEST(WebText, SecretComparison) {
    EXPECT_TRUE(web::text::same_secret("abc", "abc"));
    EXPECT_FALSE(web::text::same_secret("abc", "abd"));
    // A common beginning isn't enough; the lengths must agree as well.
    EXPECT_FALSE(web::text::same_secret("abc", "abcd"));
    EXPECT_FALSE(web::text::same_secret("", "a"));
    // Two empty strings are equal, so a true result doesn't show that a secret was set at all.
    EXPECT_TRUE(web::text::same_secret("", ""));
}

} // namespace
