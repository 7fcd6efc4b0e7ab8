// The path of a workbook of the test corpus: XLCONV_CORPUS names its folder (CTest sets
// it), else the checkout's tests/corpus for a run from the checkout's root.
#pragma once

#include <cstdlib>
#include <string>

namespace xlconv::fakes {

inline std::string corpusFile(const std::string& name) {
  const char* folder = std::getenv("XLCONV_CORPUS");
  return std::string(folder ? folder : "tests/corpus") + "/" + name;
}

}  // namespace xlconv::fakes
