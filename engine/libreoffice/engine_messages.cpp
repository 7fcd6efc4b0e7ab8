#include "engine/libreoffice/engine_messages.h"

#include <initializer_list>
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

std::string withUserPath(std::string text, const std::string& ours, const std::string& oursUrl,
                         const std::string& users) {
  // The URL first: it holds the path, percent-encoded or not.
  for (const std::string* place : {&oursUrl, &ours}) {
    if (place->empty()) continue;
    for (std::size_t at = text.find(*place); at != std::string::npos; at = text.find(*place, at + users.size())) {
      text.replace(at, place->size(), users);
    }
  }
  return text;
}

}  // namespace xlconv
