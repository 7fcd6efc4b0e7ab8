// The fuzz input as a file, for the readers that take a path: one file for the whole run,
// rewritten for each input and removed at exit.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz_input {

inline std::string& path() {
  static std::string file;
  return file;
}

inline void remove() { unlink(path().c_str()); }

/// Writes the input to the run's file; false when that cannot be done.
inline bool write(const uint8_t* data, size_t size) {
  if (path().empty()) {
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/xlconv-fuzz-XXXXXX";
    const int made = mkstemp(&pattern[0]);
    if (made < 0) return false;
    close(made);
    path() = pattern;
    std::atexit(remove);
  }
  FILE* out = std::fopen(path().c_str(), "wb");
  if (!out) return false;
  const bool written = std::fwrite(data, 1, size, out) == size;
  return std::fclose(out) == 0 && written;
}

}  // namespace fuzz_input
