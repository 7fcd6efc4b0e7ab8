#include "engine/libreoffice/engine_messages.h"

#include <regex>

namespace xlconv {

std::string engineMessage(const std::string& raw) {
  // A source file of the engine's build, relative or absolute, with its line.
  static const std::regex place(R"( at (\.?/)?[^ ]*\.(cxx|hxx|cpp|hpp|c|h):[0-9]+)");
  // A function of the engine's and its code: the code is what a user can quote.
  static const std::regex function(R"([A-Za-z_][A-Za-z0-9_]*::[A-Za-z_][A-Za-z0-9_]*: (?:0x)?(0x[0-9a-fA-F]+))");
  std::string text = std::regex_replace(raw, place, "");
  text = std::regex_replace(text, function, "错误码 $1");
  return text;
}

}  // namespace xlconv
