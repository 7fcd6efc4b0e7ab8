// What the program learns from a file's first bytes before the engine opens it: whether the
// bytes are a workbook container at all or lines of text, whether the workbook is encrypted
// (both engines say so in words when it cannot be opened), and the import filter
// LibreOffice's own type detection would choose, where that is certain (naming it at load
// spares the detection).
#pragma once

#include <string>

namespace xlconv {

enum class Container {
  None,      // anything else: text, HTML, a file too short to tell
  Compound,  // an OLE2 compound file (.xls, an encrypted .xlsx)
  Zip,       // a ZIP package (.xlsx)
};

struct FileFacts {
  Container container = Container::None;
  /// An .xls whose workbook stream starts with a FILEPASS record, or an encrypted package.
  bool encrypted = false;
  /// Protected by rights management (IRM, sensitivity labels): the content is encrypted for
  /// the accounts the owner named, so it takes a sign-in, not a password.
  bool rightsManaged = false;
  /// See certainImportFilter.
  std::string certainFilter;
  /// No container, and its first bytes are lines of text, no markup (readers/text_table.h).
  bool plainText = false;
};

FileFacts readFileFacts(const std::string& path);

/// "MS Excel 97" for a compound file whose top level holds a "Workbook" stream and
/// nothing that makes the engine look further (a "Book" stream of Excel 5/95, an
/// encrypted package, an encrypted workbook stream); "" for anything else, which the engine
/// then detects itself.
std::string certainImportFilter(const std::string& path);

}  // namespace xlconv
