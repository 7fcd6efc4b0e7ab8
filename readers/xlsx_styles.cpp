/*
 * Reads the styles part in one pass of the markup scanner and collects three things: the fonts
 * inside fonts, the fontId of the first xf inside cellStyleXfs, and whether cellStyleXfs and
 * cellStyles appear at all. The font is chosen only after the whole part is read, so the order of
 * the sections does not matter.
 */
#include "readers/xlsx_styles.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "readers/xml_scanner.h"

namespace xlconv {

std::optional<XlsxFont> unstyledCellFont(std::string_view stylesXml) {
  xml::Scanner scanner(stylesXml);
  std::vector<XlsxFont> fonts;
  // The font of the first cell style format, the Normal style's where no cellStyles names it.
  std::optional<std::size_t> styleFont;
  // Self-closing tags bring no end tag, so the in- flags are set from !m.empty. styleFormats and
  // cellStyles record presence alone, even of an empty element.
  bool inFonts = false, inFont = false, inStyleFormats = false, styleFormats = false, cellStyles = false;
  std::string scratch;
  for (xml::Markup m = scanner.next(); m.kind != xml::Markup::Kind::Done; m = scanner.next()) {
    if (m.kind == xml::Markup::Kind::End) {
      if (m.name == "fonts") inFonts = false;
      if (m.name == "font") inFont = false;
      if (m.name == "cellStyleXfs") inStyleFormats = false;
      continue;
    }
    if (m.kind != xml::Markup::Kind::Start) continue;
    if (m.name == "cellStyleXfs") {
      styleFormats = true;
      inStyleFormats = !m.empty;
    } else if (m.name == "cellStyles") {
      cellStyles = true;
    } else if (m.name == "xf" && inStyleFormats && !styleFont) {
      const std::optional<std::string_view> id = xml::attribute(m.attributes, "fontId");
      // A missing fontId counts as font 0. The decoded value is copied because scratch is reused
      // for later attributes.
      const std::string text(id ? xml::attributeText(*id, scratch) : std::string_view("0"));
      char* end = nullptr;
      const unsigned long number = std::strtoul(text.c_str(), &end, 10);
      // A fontId that is not all digits, such as "x" or "", counts as 0. Only the first xf sets
      // styleFont, and later ones are ignored.
      styleFont = end != text.c_str() && *end == '\0' ? number : 0;
    } else if (m.name == "fonts") {
      inFonts = !m.empty;
    } else if (m.name == "font" && inFonts) {
      inFont = !m.empty;
      fonts.emplace_back();
    } else if (inFont) {
      XlsxFont& font = fonts.back();
      const std::optional<std::string_view> value = xml::attribute(m.attributes, "val");
      if (m.name == "name" && value) {
        font.name = std::string(xml::attributeText(*value, scratch));
      } else if (m.name == "sz" && value) {
        const std::string text(*value);
        const double size = std::strtod(text.c_str(), nullptr);
        // Text strtod cannot read parses as 0. That, and any size outside (0, 410), keeps the
        // default of 11.
        if (size > 0 && size < 410) font.size = size;
      } else if (m.name == "b" || m.name == "i") {
        // A bare b or i is on. Only val "0" or "false" turns it off, compared on the raw attribute
        // text.
        const bool on = !value || (*value != "0" && *value != "false");
        (m.name == "b" ? font.bold : font.italic) = on;
      }
    }
  }
  if (styleFormats && cellStyles) return std::nullopt;  // the Normal style has its font
  // Example: a first style xf with fontId="1" and no cellStyles picks fonts[1]. An index past the
  // last font, or a nameless font, gives none.
  const std::size_t at = styleFormats ? styleFont.value_or(0) : 0;
  if (at >= fonts.size() || fonts[at].name.empty()) return std::nullopt;
  return fonts[at];
}

}  // namespace xlconv
