// The built-in conversion types and the menu text made from them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "conversion/info_dict.h"

namespace xlconv {

/// Menu key to conversion type, in menu order.
using TransTable = std::vector<std::pair<long long, infoDict>>;

/// 1 -> xlsx (Excel code 51, xlOpenXMLWorkbook), 2 -> xls (code 56, xlExcel8).
TransTable makeTransDict();

/// One line per entry, in table order: the key, ":->", the name, a line feed.
std::string makeHintStr(const TransTable& transDict);

/// The entry under key, or null.
const infoDict* findEntry(const TransTable& transDict, long long key);

}  // namespace xlconv
