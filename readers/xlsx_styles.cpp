#include "readers/xlsx_styles.h"

#include <cstdlib>

#include "readers/xml_scanner.h"

namespace xlconv {

std::optional<XlsxFont> unstyledCellFont(std::string_view stylesXml) {
  xml::Scanner scanner(stylesXml);
  std::optional<XlsxFont> first;
  bool inFonts = false, inFirst = false, seenFont = false;
  std::string scratch;
  for (xml::Markup m = scanner.next(); m.kind != xml::Markup::Kind::Done; m = scanner.next()) {
    if (m.kind == xml::Markup::Kind::End) {
      if (m.name == "fonts") inFonts = false;
      if (m.name == "font") inFirst = false;
      continue;
    }
    if (m.kind != xml::Markup::Kind::Start) continue;
    if (m.name == "cellStyleXfs") return std::nullopt;
    if (m.name == "fonts") {
      inFonts = !m.empty;
    } else if (m.name == "font" && inFonts && !seenFont) {
      seenFont = true;
      inFirst = !m.empty;
      first = XlsxFont{};
    } else if (inFirst) {
      const std::optional<std::string_view> value = xml::attribute(m.attributes, "val");
      if (m.name == "name" && value) {
        first->name = std::string(xml::attributeText(*value, scratch));
      } else if (m.name == "sz" && value) {
        const std::string text(*value);
        const double size = std::strtod(text.c_str(), nullptr);
        if (size > 0 && size < 410) first->size = size;
      } else if (m.name == "b" || m.name == "i") {
        const bool on = !value || (*value != "0" && *value != "false");
        (m.name == "b" ? first->bold : first->italic) = on;
      }
    }
  }
  if (!first || first->name.empty()) return std::nullopt;
  return first;
}

}  // namespace xlconv
