/*
 * Keeps a random 32-bit value in a file and derives the rollout number from it as the value modulo
 * 100. The stored value is used when it parses; otherwise a new one is drawn and must be saved
 * before its number is returned.
 */
#include "app/updater/rollout.hpp"

#include <sys/random.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>

#include "app/updater/error.hpp"
#include "base/replace_file.hpp"

namespace kestrin_desktop::updater {
namespace {

std::optional<std::uint32_t> parse_bucket(std::string_view s) {
    auto ws = " \t\n\v\f\r";
    auto first = s.find_first_not_of(ws);
    if (first == s.npos)
        return std::nullopt;
    s = s.substr(first, s.find_last_not_of(ws) - first + 1);
    // from_chars takes no plus sign, so one is removed: "+1234" gives 1234 and a rollout number of
    // 34. The digit test then turns away a second sign.
    if (s.starts_with('+'))
        s.remove_prefix(1);
    if (s.empty() || s[0] < '0' || s[0] > '9')
        return std::nullopt;
    std::uint32_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Trailing text or a value above 4294967295 counts as unparsable.
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return v;
}

} // namespace

base::Result<unsigned> rollout_number(const std::filesystem::path& updates_dir) {
    auto path = updates_dir / "update-bucket";
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::ostringstream text;
            text << in.rdbuf();
            if (auto v = parse_bucket(text.str()))
                return static_cast<unsigned>(*v % 100);
        }
    }
    std::uint32_t v = 0;
    if (::getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v))
        return with_context("no secure random source", base::Error::from_io_error(errno));
    if (int err = base::replace_file(path, std::to_string(v) + "\n", {0600, false}))
        return base::Error::from_io_error(err);
    return static_cast<unsigned>(v % 100);
}

} // namespace kestrin_desktop::updater
