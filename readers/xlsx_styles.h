// The font a package's Normal style has when its styles part gives that style none.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace xlconv {

struct XlsxFont {
  std::string name;  // UTF-8
  double size = 11;  // points
  bool bold = false;
  bool italic = false;
};

/// The font Excel shows the cells in whose format applies no font of its own, where the
/// engine's import gives its default style none: the first font of xl/styles.xml where the
/// part has no cell style formats (cellStyleXfs), which programs that write workbooks often
/// leave out, or the font of the first cell style format where the part names no cell
/// styles (cellStyles). None where the part has both, or the font has no name.
std::optional<XlsxFont> unstyledCellFont(std::string_view stylesXml);

}  // namespace xlconv
