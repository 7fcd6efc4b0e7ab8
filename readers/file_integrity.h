// Whether a file is whole enough to hand to an engine, told by cheap reads of its
// container before any engine sees it: an engine given a damaged workbook reads what it can
// in silence (a blank or partial copy), or spends minutes and gigabytes on it, or shows a
// repair dialog nobody answers.
#pragma once

#include <string>

namespace xlconv {

struct IntegrityVerdict {
  bool refused = false;  // not to be opened: one ERROR
  std::string damage;    // Chinese words: what is damaged (refused, or the warning's detail)
  bool warned() const { return !refused && !damage.empty(); }  // converted, with one WARNING
};

/// Whether the file at path (UTF-8) is whole as far as cheap reads can tell. What is no
/// regular file, or cannot be read at all, is left to the engine's own failure.
IntegrityVerdict checkIntegrity(const std::string& path);

}  // namespace xlconv
