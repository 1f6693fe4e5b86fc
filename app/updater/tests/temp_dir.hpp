#pragma once
// A fresh folder for one test, removed with everything in it (read-only folders included).

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/updater/platform/tree.hpp"

class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrin-updater-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() { (void)kestrin_desktop::updater::platform::force_remove(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};
