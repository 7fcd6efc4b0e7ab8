/*
 * Creates a file that must not exist yet, buffers writes and pushes them out in 64 KiB steps. The
 * destructor deletes the file unless close() flushed everything and closed the descriptor without
 * error.
 */
#include "readers/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "readers/file_path.h"

namespace xlconv {

namespace {

// Writes go out a chunk at a time: a mended copy is written in one pass.
const std::size_t kChunk = 64 * 1024;

}  // namespace

NewFile::NewFile(const std::string& path) : path_(readerPath(path)) {
#ifdef _WIN32
  descriptor_ = _wopen(path_.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
#else
  // As _O_EXCL and _O_NOINHERIT do on Windows, O_EXCL fails on any existing file, so nothing
  // already there is written over, and the close-on-exec flag keeps the descriptor from child
  // processes.
  descriptor_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
  created_ = descriptor_ >= 0;
}

NewFile::~NewFile() {
  if (descriptor_ >= 0) closeDescriptor();
  if (created_ && !kept_) {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
}

bool NewFile::write(std::string_view bytes) {
  buffer_.append(bytes);
  written_ += bytes.size();
  // Bytes collect until the buffer reaches kChunk; written_ counts them whether or not they reach
  // the file.
  return buffer_.size() < kChunk || flush();
}

bool NewFile::close() {
  if (!flush()) return false;
  const bool closed = closeDescriptor();
  kept_ = closed;
  return closed;
}

bool NewFile::flush() {
  std::string_view left = buffer_;
  while (!left.empty() && descriptor_ >= 0) {
    const std::size_t step = std::min(left.size(), kChunk);
#ifdef _WIN32
    const int done = _write(descriptor_, left.data(), static_cast<unsigned>(step));
#else
    const ssize_t done = ::write(descriptor_, left.data(), step);
#endif
    // A write interrupted by a signal is retried; a zero-byte write counts as failure, and the
    // buffer is then kept.
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    left.remove_prefix(static_cast<std::size_t>(done));
  }
  buffer_.clear();
  // Once closeDescriptor has set -1, a flush fails even with nothing buffered.
  return descriptor_ >= 0;
}

bool NewFile::closeDescriptor() {
#ifdef _WIN32
  const bool closed = _close(descriptor_) == 0;
#else
  const bool closed = ::close(descriptor_) == 0;
#endif
  descriptor_ = -1;
  return closed;
}

}  // namespace xlconv
