// The pipeline cache's file: only a whole file written for this device reaches the driver.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "quarn/quarn/gpu/pipeline_cache.hpp"

namespace pipeline_cache_test {

using quarn::gpu::cache_data_in;
using quarn::gpu::cache_file_bytes;
using quarn::gpu::CacheIdentity;

// The UUID bytes all differ, so a shifted or swapped copy cannot pass for the right one. Each of
// the other identities below differs from this one in a single field.
const CacheIdentity THIS{0x10005, 0x2a, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};

// Lowest byte first on any host, since it shifts instead of copying memory: 0x10005 is stored as
// 05 00 01 00. The string must already reach at least four bytes past `at`.
void put_u32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + size_t(i)] = char((v >> (8 * i)) & 0xff);
}

// The driver's data: its header naming `id`, then what it keeps.
std::string driver_data(const CacheIdentity& id, std::uint32_t header_size = 32, std::uint32_t version = 1) {
    // Four 32-bit words and the 16-byte UUID make 32 bytes. That length is fixed, while the size
    // written into the first word is whatever the case asks for, so a header can claim 16, 40 or
    // 4096 bytes.
    std::string d(32, '\0');
    put_u32(d, 0, header_size);
    put_u32(d, 4, version);
    put_u32(d, 8, id.vendor);
    put_u32(d, 12, id.device);
    std::memcpy(d.data() + 16, id.uuid.data(), 16);
    return d + "compiled shaders of a few pipelines";
}

// The span only points into the string, so the string has to outlive it.
std::span<const std::byte> bytes(const std::string& s) {
    return std::as_bytes(std::span(s.data(), s.size()));
}

std::string file_of(const std::string& data) { return cache_file_bytes(bytes(data)); }

TEST(PipelineCacheFile, OnlyAWholeFileForThisDeviceIsTaken) {
    const std::string good = driver_data(THIS);
    CacheIdentity other_vendor = THIS, other_device = THIS, other_uuid = THIS;
    other_vendor.vendor = 0x8086;
    other_device.device = 0x2b;
    // The last byte differs (16 becomes 0), so a comparison that stops before the end of the UUID
    // would be caught.
    other_uuid.uuid[15] = 0;
    struct Case {
        const char* what;
        std::function<std::string()> file;
        bool taken;
    };
    const Case cases[] = {
        {"as written", [&] { return file_of(good); }, true},
        {"a driver header longer than the minimum", [&] { return file_of(driver_data(THIS, 40)); }, true},
        {"empty", [] { return std::string(); }, false},
        {"our header only, cut short", [&] { return file_of(good).substr(0, 20); }, false},
        {"cut by one byte",
         [&] {
             std::string f = file_of(good);
             f.pop_back();
             return f;
         },
         false},
        {"one byte more", [&] { return file_of(good) + "x"; }, false},
        {"another magic",
         [&] {
             std::string f = file_of(good);
             f[0] = 'X';
             return f;
         },
         false},
        {"a changed byte in the data",
         [&] {
             std::string f = file_of(good);
             // Turns the "n" of the closing "pipelines" into "N". The length and both headers stay
             // valid, so only a check over the data itself can notice.
             f[f.size() - 3] ^= 0x20;
             return f;
         },
         false},
        {"another vendor", [&] { return file_of(driver_data(other_vendor)); }, false},
        {"another device", [&] { return file_of(driver_data(other_device)); }, false},
        {"another driver build (cache UUID)", [&] { return file_of(driver_data(other_uuid)); }, false},
        {"an unknown header version", [&] { return file_of(driver_data(THIS, 32, 2)); }, false},
        {"a header size below the header", [&] { return file_of(driver_data(THIS, 16)); }, false},
        {"a header size past the data", [&] { return file_of(driver_data(THIS, 4096)); }, false},
        {"data shorter than the driver's header", [&] { return file_of(good.substr(0, 20)); }, false},
        {"plain text", [] { return std::string("not a pipeline cache at all, just some text"); }, false},
    };
    for (const Case& c : cases) {
        // Kept in a local so that the bytes behind the span live through the comparisons below;
        // passing c.file() straight on would leave the span dangling.
        const std::string file = c.file();
        const auto data = cache_data_in(bytes(file), THIS);
        EXPECT_EQ(data.has_value(), c.taken) << c.what;
        // A file that was taken against expectation is already reported above, so its bytes are
        // not compared.
        if (data && c.taken) {
            // The driver gets its own bytes back, from its header on.
            const std::string back(reinterpret_cast<const char*>(data->data()), data->size());
            // The file puts 24 bytes of its own before the driver's data. The plain case has 32 +
            // 35 = 67 driver bytes, so its file is 91 bytes long.
            EXPECT_EQ(back.substr(0, 8), std::string(file.data() + 24, 8)) << c.what;
            EXPECT_EQ(back.size() + 24, file.size()) << c.what;
        }
    }
}

TEST(PipelineCacheFile, LivesInTheProgramsCacheFolder) {
    struct Case {
        const char* xdg; // null: unset
        const char* home;
        std::optional<std::string> file;
    };
    // A relative or empty XDG_CACHE_HOME counts as unset and falls back to .cache under the home
    // folder. With neither variable there is no path at all, rather than a guessed one.
    const Case cases[] = {
        {"/x/cache", "/home/u", "/x/cache/app-dev/pipelines"},
        {nullptr, "/home/u", "/home/u/.cache/app-dev/pipelines"},
        {"relative/cache", "/home/u", "/home/u/.cache/app-dev/pipelines"},
        {"", "/home/u", "/home/u/.cache/app-dev/pipelines"},
        {nullptr, nullptr, std::nullopt},
    };
    const char* xdg_was = std::getenv("XDG_CACHE_HOME");
    const char* home_was = std::getenv("HOME");
    // Copied into strings because a later setenv or unsetenv may invalidate what getenv returned.
    // The optional keeps an unset variable apart from an empty one when it is put back.
    const std::optional<std::string> xdg_kept = xdg_was ? std::optional<std::string>(xdg_was) : std::nullopt;
    const std::optional<std::string> home_kept =
        home_was ? std::optional<std::string>(home_was) : std::nullopt;
    // Null has to unset the variable, as setenv takes no null value; the 1 lets it replace a value
    // that is already there.
    auto set = [](const char* name, const char* value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    };
    for (const Case& c : cases) {
        set("XDG_CACHE_HOME", c.xdg);
        set("HOME", c.home);
        // The environment must be read again on each call: a path remembered from the first case
        // would fail the second. EXPECT lets the loop go on after a failure, so the restore below
        // it is still reached.
        const auto file = quarn::gpu::default_pipeline_cache_file("app-dev");
        EXPECT_EQ(file ? std::optional<std::string>(file->string()) : std::nullopt, c.file)
            << (c.xdg ? c.xdg : "(unset)");
    }
    set("XDG_CACHE_HOME", xdg_kept ? xdg_kept->c_str() : nullptr);
    set("HOME", home_kept ? home_kept->c_str() : nullptr);
}

} // namespace pipeline_cache_test
