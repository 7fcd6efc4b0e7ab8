// A file the program creates to write a mended copy into: it must not exist before (so
// nothing of anyone's is ever written over), it is opened by its wide name on Windows, and
// it is removed again unless every byte reached it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace xlconv {

class NewFile {
 public:
  /// Creates path (UTF-8); created() tells whether it could.
  explicit NewFile(const std::string& path);
  /// Removes the file unless close() succeeded.
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  bool created() const { return created_; }
  /// The bytes given to write() so far.
  std::uint64_t written() const { return written_; }
  /// Adds bytes at the end; false once a write failed.
  bool write(std::string_view bytes);
  /// Writes what is left and closes the file; true when every byte reached it, and then
  /// the file stays.
  bool close();

 private:
  bool flush();
  bool closeDescriptor();

  std::filesystem::path path_;
  int descriptor_ = -1;
  bool created_ = false;
  bool kept_ = false;
  std::string buffer_;
  std::uint64_t written_ = 0;
};

}  // namespace xlconv
