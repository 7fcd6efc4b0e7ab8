// Writes a ZIP package again with some of its entries replaced: each replaced entry is
// deflated anew, every other entry's local header, data and data descriptor are copied as
// they are, and the central directory is written anew with the entries' new places.
#pragma once

#include <map>
#include <string>

namespace xlconv {

/// Writes to `to` (UTF-8 paths; `to` must not exist) the package at `from`, in its entries'
/// (central directory) order, with the entries named in `replaced` (names as stored,
/// compared exactly; every entry of that name) holding the given content, deflated, with
/// no data descriptor. The end record keeps its comment; bytes before the first entry or
/// between entries are not copied. False, with nothing left at `to`, when `from` is not a
/// sound, consistent package, uses ZIP64, has an encrypted entry or one kept as it is that
/// does not read whole (ZipPackage::whole), a replaced name is not among its entries, or
/// `to` exists or cannot be written whole.
bool rewritePackage(const std::string& from, const std::string& to, const std::map<std::string, std::string>& replaced);

}  // namespace xlconv
