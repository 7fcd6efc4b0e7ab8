// WPS's pictures in cells (a picture "嵌入单元格"): each is a cellImage element of a part of
// the workbook's own, which a cell shows through a formula =DISPIMG("ID_…",1). An .xlsx
// holds the part itself (xl/cellimages.xml); an .xls a ZIP package holding it, in its
// ETCellImageData stream. Neither engine reads either: a copy keeps the formulas only.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace xlconv {

/// The cellImage elements of a cell images part's XML.
std::size_t cellImagesOf(std::string_view cellImagesXml);

/// Whether a formula's text calls DISPIMG, the function that shows such a picture.
bool callsDispimg(std::string_view formula);

/// The pictures of an .xls's ETCellImageData stream: the cellImage elements of the cell
/// images part of the ZIP package it holds, read no further than limit bytes of that part;
/// none where the package or the part cannot be read.
std::optional<std::size_t> cellImagesOfStream(const std::vector<unsigned char>& stream, std::size_t limit);

}  // namespace xlconv
