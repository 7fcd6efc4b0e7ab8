/*
 * Writes the component library, whose bytes the assembler embeds between the symbols
 * xlconv_engine_job_start and xlconv_engine_job_end, out to a new file at the path given.
 */
#include "engine/libreoffice/component_library.h"

#include <fcntl.h>
#include <unistd.h>

// The bytes of the built component, taken in by the assembler.
asm(".section .rodata\n"
    ".balign 16\n"
    ".global xlconv_engine_job_start\n"
    "xlconv_engine_job_start:\n"
    ".incbin \"" XLCONV_ENGINE_JOB_FILE "\"\n"
    ".global xlconv_engine_job_end\n"
    "xlconv_engine_job_end:\n"
    ".previous\n");

extern "C" const unsigned char xlconv_engine_job_start[];
extern "C" const unsigned char xlconv_engine_job_end[];

namespace xlconv {

bool writeEngineJobLibrary(const std::string& path) {
  // O_EXCL makes the open fail when anything already exists at path, so an existing file is never
  // written over; mode 0700 gives access to the owner only.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
  if (fd < 0) return false;
  const unsigned char* at = xlconv_engine_job_start;
  bool written = true;
  // A write may take fewer bytes than asked, so the loop advances by each count; a count of 0 or
  // -1 ends it as a failure.
  while (written && at < xlconv_engine_job_end) {
    const ssize_t count = write(fd, at, static_cast<std::size_t>(xlconv_engine_job_end - at));
    written = count > 0;
    if (written) at += count;
  }
  written = close(fd) == 0 && written;
  // On any failure the partial file is removed, so no cut-short library stays behind.
  if (!written) unlink(path.c_str());
  return written;
}

}  // namespace xlconv
