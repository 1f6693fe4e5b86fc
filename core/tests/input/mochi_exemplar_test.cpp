// The public Transit exemplars: each value written as EDN, as Transit JSON and as
// verbose Transit JSON. Read through our value mapping, the three must agree.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "base/test_support/files.hpp"
#include "core/import/mochi/edn.hpp"
#include "core/import/mochi/transit.hpp"
#include "core/tests/input/mochi_values.hpp"

using namespace mochi_test;
namespace fs = std::filesystem;
namespace mochi = kestrin_core::import::mochi;

namespace {

fs::path exemplar_dir() { return fs::path(KESTRIN_TRANSIT_EXEMPLARS); }

using base::test_support::read_file;

// The generator printed two kinds of JVM objects instead of EDN: a URI, whose printout
// carries its text, and a tagged value of an unknown tag, whose printout carries only a
// hash. A URI compares by its text; the unknown tagged value matches any Tagged value.
enum class Printout { None, Uri, UnknownTag };

Printout jvm_printout(const Value& v, std::string* uri_text) {
    const auto* tagged = v.as<Tagged>();
    if (!tagged || tagged->tag() != "object")
        return Printout::None;
    const auto* parts = tagged->value().as<List>();
    if (!parts || parts->items.size() != 3)
        return Printout::None;
    const auto* cls = parts->items[0].as<String>();
    const auto* text = parts->items[2].as<String>();
    if (!cls || !text)
        return Printout::None;
    if (cls->text == "java.net.URI") {
        *uri_text = text->text;
        return Printout::Uri;
    }
    if (cls->text == "com.cognitect.transit.impl.TaggedValueImpl")
        return Printout::UnknownTag;
    return Printout::None;
}

// Transit writes NaN and the infinities with the escape "~z", which the reader keeps as
// the text after it, like every escape letter it does not resolve.
bool special_number(const Value& edn, const Value& other) {
    const auto* x = edn.as<double>();
    if (!x || std::isfinite(*x))
        return false;
    return other == s(std::isnan(*x) ? "NaN" : *x > 0 ? "INF" : "-INF");
}

// `edn` read from the EDN file, `other` from a Transit file. Maps compare without
// order: verbose Transit writes them as JSON objects, whose keys come back sorted.
bool equivalent(const Value& edn, const Value& other) {
    if (special_number(edn, other))
        return true;
    std::string uri;
    switch (jvm_printout(edn, &uri)) {
    case Printout::Uri:
        return other == s(uri);
    case Printout::UnknownTag:
        return other.as<Tagged>() != nullptr;
    case Printout::None:
        break;
    }
    if (const auto* la = edn.as<List>()) {
        const auto* lb = other.as<List>();
        if (!lb || la->items.size() != lb->items.size())
            return false;
        for (std::size_t n = 0; n < la->items.size(); ++n)
            if (!equivalent(la->items[n], lb->items[n]))
                return false;
        return true;
    }
    if (const auto* ma = edn.as<Map>()) {
        const auto* mb = other.as<Map>();
        if (!mb || ma->entries.size() != mb->entries.size())
            return false;
        std::vector<bool> used(mb->entries.size(), false);
        for (const Entry& e : ma->entries) {
            bool found = false;
            for (std::size_t n = 0; n < mb->entries.size() && !found; ++n) {
                if (!used[n] && equivalent(e.key, mb->entries[n].key) &&
                    equivalent(e.value, mb->entries[n].value))
                    used[n] = found = true;
            }
            if (!found)
                return false;
        }
        return true;
    }
    if (const auto* ta = edn.as<Tagged>()) {
        const auto* tb = other.as<Tagged>();
        return tb && ta->tag() == tb->tag() && equivalent(ta->value(), tb->value());
    }
    return same(edn, other);
}

TEST(MochiExemplars, EdnAndTransitAgree) {
    const fs::path dir = exemplar_dir();
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    std::vector<fs::path> edn_files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".edn")
            edn_files.push_back(entry.path());
    std::sort(edn_files.begin(), edn_files.end());
    ASSERT_FALSE(edn_files.empty());

    for (const fs::path& edn_path : edn_files) {
        const std::string name = edn_path.stem().string();
        auto edn = mochi::edn::parse(read_file(edn_path));
        ASSERT_TRUE(edn.ok()) << name << ".edn: " << edn.error().message;
        for (const std::string suffix : {".json", ".verbose.json"}) {
            const fs::path path = dir / (name + suffix);
            ASSERT_TRUE(fs::exists(path)) << path;
            auto transit = mochi::transit::parse(read_file(path));
            ASSERT_TRUE(transit.ok()) << name << suffix << ": " << transit.error().message;
            EXPECT_TRUE(equivalent(*edn, *transit))
                << name << suffix << "\n  EDN:     " << show(*edn).substr(0, 600)
                << "\n  Transit: " << show(*transit).substr(0, 600);
        }
    }
}

TEST(MochiExemplars, ExampleDocumentDecodes) {
    const fs::path path = exemplar_dir() / "example.json";
    ASSERT_TRUE(fs::exists(path)) << path;
    auto got = mochi::transit::parse(read_file(path));
    ASSERT_TRUE(got.ok()) << got.error().message;
    // Every record of the example is a map whose keys are keywords, cached or not.
    ASSERT_FALSE(got->as_list().empty());
    for (const Value& record : got->as_list()) {
        ASSERT_FALSE(record.as_map().empty()) << show(record);
        for (const Entry& e : record.as_map())
            EXPECT_NE(e.key.as<Keyword>(), nullptr) << show(record);
    }
}

} // namespace
