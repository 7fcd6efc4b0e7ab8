// A conversion type: the target extension (also the menu word) and the file-format code
// the application's SaveAs takes for it.
#pragma once

#include <string>

namespace xlconv {

struct infoDict {
  std::string name;
  int formatType = 0;
};

}  // namespace xlconv
