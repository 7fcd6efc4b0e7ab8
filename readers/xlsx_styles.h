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

/// The first font of xl/styles.xml where the part has no cell style formats
/// (cellStyleXfs), which programs that write workbooks often leave out: Excel shows the
/// cells whose format applies no font of its own in it. None where the part has cell style
/// formats, or no font with a name.
std::optional<XlsxFont> unstyledCellFont(std::string_view stylesXml);

}  // namespace xlconv
