// Arbitrary bytes as a package's styles part, the font of its unstyled cells read: never a
// crash, a hang or a read out of bounds, and a font only with a name and a size Excel can
// show (above 0, below 410 points), the name well-formed UTF-8 wherever the part is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "readers/xlsx_styles.h"
#include "readers/xml_scanner.h"

namespace {

// The decoder marks every broken sequence, so only well-formed text comes back unchanged.
bool wellFormedUtf8(std::string_view text) { return xlconv::xml::utf8(xlconv::xml::utf16(text)) == text; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The bytes as they are, with nothing after them, so that a read past the part is caught.
  const std::string_view styles(reinterpret_cast<const char*>(data), size);
  const std::optional<xlconv::XlsxFont> font = xlconv::unstyledCellFont(styles);
  if (!font) return 0;
  if (font->name.empty() || !(font->size > 0 && font->size < 410)) abort();
  if (!wellFormedUtf8(font->name) && wellFormedUtf8(styles)) abort();
  return 0;
}
