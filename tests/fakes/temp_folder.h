// A fresh folder on the real disk for one test, removed with everything in it afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace xlconv::fakes {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "xlconv-test-XXXXXX").string();
    if (!mkdtemp(&pattern[0])) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  /// The absolute path of name inside the folder.
  std::string at(const std::string& name) const { return path_ + "/" + name; }
  /// Writes an empty file, making its folders first.
  std::string file(const std::string& name) const {
    const std::string where = at(name);
    std::filesystem::create_directories(std::filesystem::path(where).parent_path());
    std::ofstream(where).put('x');
    return where;
  }
  std::string folder(const std::string& name) const {
    std::filesystem::create_directories(at(name));
    return at(name);
  }

 private:
  std::string path_;
};

}  // namespace xlconv::fakes
