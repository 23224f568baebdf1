/*
 * Declares the per-test folder and the file helpers, which take full path strings. The folder is
 * owned by one object and cannot be copied, so only one destructor deletes it.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvel2::test_support {

// A fresh folder for one test, removed with everything in it afterwards.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Gives a path inside the folder as a string, ready for writeFile and readFile.
    std::string file(std::string_view name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

void writeFile(const std::string& path, std::string_view contents);
void writeFile(const std::string& path, const std::vector<std::uint8_t>& contents);
std::string readFile(const std::string& path);

}  // namespace orvel2::test_support
