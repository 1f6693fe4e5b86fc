/*
 * Asks fontconfig for font directories, for a sorted list of fonts fit for a family, and for the
 * names behind a generic. Each of the three public functions holds the one mutex for its whole
 * body, which also covers the first load of the shared configuration. Results are copied into
 * strings before the pattern, list or set they came from is released, so nothing returned points
 * into fontconfig's memory.
 */
#include "quarn/quarn/text/fc.hpp"

#include <fontconfig/fontconfig.h>

#include <mutex>

#include "base/check.hpp"

namespace quarn::text::fc {

namespace {

std::mutex& lock() {
    static std::mutex m;
    return m;
}

// Loaded once; fontconfig's own calls are not all safe to run on two threads at once.
FcConfig* config() {
    // The mutex isn't recursive, so this function must not take it: its callers already hold it.
    static FcConfig* c = [] {
        FcConfig* cfg = FcInitLoadConfigAndFonts();
        KESTRIN_ASSERT(cfg, "font configuration can't be loaded");
        return cfg;
    }();
    return c;
}

// The string found belongs to the pattern, hence the copy; a pattern without the property gives an
// empty string.
std::string str(FcPattern* p, const char* object) {
    FcChar8* s = nullptr;
    return FcPatternGetString(p, object, 0, &s) == FcResultMatch ? reinterpret_cast<const char*>(s) : "";
}

} // namespace

std::vector<std::string> font_dirs() {
    std::lock_guard g(lock());
    std::vector<std::string> out;
    FcStrList* list = FcConfigGetFontDirs(config());
    while (FcChar8* d = FcStrListNext(list))
        out.emplace_back(reinterpret_cast<const char*>(d));
    FcStrListDone(list);
    return out;
}

std::vector<Match> fonts_for(std::string_view family, std::string_view lang, std::span<const char32_t> probes,
                             bool color_only) {
    std::lock_guard g(lock());
    FcPattern* pat = FcPatternCreate();
    const std::string fam(family);
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(fam.c_str()));
    if (!lang.empty()) {
        const std::string l(lang);
        FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>(l.c_str()));
    }
    // The configuration's rules run first, then the defaults fill what is still unset; sorting
    // expects both steps done.
    FcConfigSubstitute(config(), pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    // FcFalse keeps fonts that add no new characters to those before them; trimming could drop a
    // font that the filters below would accept.
    FcFontSet* set = FcFontSort(config(), pat, FcFalse, nullptr, &result);
    std::vector<Match> out;
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcPattern* f = set->fonts[i];
            FcCharSet* cs = nullptr;
            if (!probes.empty()) {
                if (FcPatternGetCharSet(f, FC_CHARSET, 0, &cs) != FcResultMatch)
                    continue;
                bool covers = true;
                for (char32_t c : probes)
                    covers = covers && FcCharSetHasChar(cs, c);
                if (!covers)
                    continue;
            }
            if (color_only) {
                FcBool color = FcFalse;
                if (FcPatternGetBool(f, FC_COLOR, 0, &color) != FcResultMatch || !color)
                    continue;
            }
            Match m{str(f, FC_FILE), 0, str(f, FC_FAMILY)};
            // A pattern without an index leaves the 0 set above.
            FcPatternGetInteger(f, FC_INDEX, 0, &m.index);
            if (!m.path.empty())
                out.push_back(std::move(m));
        }
        FcFontSetDestroy(set);
    }
    FcPatternDestroy(pat);
    return out;
}

std::vector<std::string> generic_order(std::string_view generic) {
    std::lock_guard g(lock());
    FcPattern* pat = FcPatternCreate();
    const std::string fam(generic);
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(fam.c_str()));
    FcConfigSubstitute(config(), pat, FcMatchPattern);
    std::vector<std::string> out;
    FcChar8* s = nullptr;
    for (int i = 0; FcPatternGetString(pat, FC_FAMILY, i, &s) == FcResultMatch; ++i) {
        std::string name(reinterpret_cast<const char*>(s));
        // Substitution keeps the requested name among the families added for it, so asking for
        // "monospace" must filter out "monospace" itself.
        if (name != fam)
            out.push_back(std::move(name));
    }
    FcPatternDestroy(pat);
    return out;
}

} // namespace quarn::text::fc
