#pragma once
// Points the font configuration at a temporary directory holding only chosen fonts, so what
// tests and goldens see doesn't depend on the machine's fonts. Call before any text system.

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include "quarn/quarn/text/text_system.hpp"

namespace quarn::testing::fonts {

inline const std::vector<std::string>& standard_fonts() {
    static const std::vector<std::string> fonts = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
        "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf",
        "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
        "/usr/share/fonts/truetype/noto/NotoSansMath-Regular.ttf",
        "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf",
        "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
        "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
    };
    return fonts;
}

// Removes the font directories of processes that are gone. A process that ends without its
// static destructors (a death test's child, which aborts; a test killed at its time limit)
// leaves its directory behind.
inline void remove_orphaned_font_dirs(const std::filesystem::path& temp) {
    namespace fs = std::filesystem;
    constexpr std::string_view PREFIX = "quarn-fonts-";
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(temp, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(PREFIX) || name.size() == PREFIX.size() || name.size() > PREFIX.size() + 9 ||
            name.find_first_not_of("0123456789", PREFIX.size()) != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name.substr(PREFIX.size())));
        // Only a process that doesn't exist: one of another user answers EPERM.
        if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) {
            std::error_code gone;
            fs::remove_all(entry.path(), gone);
        }
    }
}

// Copies (links) the fonts under the given names into a fresh directory and makes it the
// configuration's only font directory. Returns the directory.
inline std::filesystem::path use_fonts(const std::vector<std::pair<std::string, std::string>>& files) {
    namespace fs = std::filesystem;
    remove_orphaned_font_dirs(fs::temp_directory_path());
    const fs::path dir = fs::temp_directory_path() / ("quarn-fonts-" + std::to_string(getpid()));
    // Removed when the process ends.
    static const struct Cleanup {
        fs::path path;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } cleanup{dir};
    fs::remove_all(dir);
    fs::create_directories(dir / "fonts");
    for (const auto& [from, name] : files)
        fs::create_symlink(from, dir / "fonts" / name);
    std::ofstream conf(dir / "fonts.conf");
    conf << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
         << "  <dir>" << (dir / "fonts").string() << "</dir>\n"
         << "  <cachedir>" << (dir / "cache").string() << "</cachedir>\n"
         << "  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n</fontconfig>\n";
    conf.close();
    setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);
    return dir;
}

// A font file's bytes, kept for the whole process (text systems borrow font data).
inline std::span<const std::uint8_t> font_file(const std::string& path) {
    static std::vector<std::unique_ptr<std::vector<std::uint8_t>>> kept;
    std::ifstream in(path, std::ios::binary);
    auto bytes = std::make_unique<std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                             std::istreambuf_iterator<char>());
    kept.push_back(std::move(bytes));
    return *kept.back();
}

inline std::filesystem::path use_standard_fonts() {
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& f : standard_fonts())
        files.push_back({f, std::filesystem::path(f).filename().string()});
    return use_fonts(files);
}

// A text system on the standard test fonts only, as every runtime and kit test window draws with.
inline std::unique_ptr<text::text_system::TextSystem> standard_text_system() {
    static const auto dir = use_standard_fonts();
    return std::make_unique<text::text_system::TextSystem>(
        std::span<const text::text_system::FontData>{},
        text::text_system::FontFamilies{"DejaVu Sans", "DejaVu Sans Mono"});
}

} // namespace quarn::testing::fonts
