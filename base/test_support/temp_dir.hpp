#pragma once
// A fresh temporary folder for tests and benchmarks, removed with everything in it when the
// value goes.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "base/check.hpp"

namespace base::test_support {

struct TempDir {
    std::filesystem::path path;

    // A new folder "<prefix>-XXXXXX" in the system's temporary folder.
    explicit TempDir(std::string_view prefix = "kestrin-test") {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        KESTRIN_ASSERT(::mkdtemp(tmpl.data()) != nullptr, "no temporary folder");
        path = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        // A test may have taken the folder's own rights away to make a write fail.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

} // namespace base::test_support
