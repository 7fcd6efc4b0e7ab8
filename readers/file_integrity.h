// Whether a file is whole enough to hand to an engine, told by cheap reads of its
// container before any engine sees it: an engine given a damaged workbook reads what it can
// in silence (a blank or partial copy), or spends minutes and gigabytes on it, or shows a
// repair dialog nobody answers.
#pragma once

#include <string>
#include <vector>

namespace xlconv {

struct IntegrityVerdict {
  /// Why a file is refused, which its ERROR tells in words of its own.
  enum class Refusal {
    Damaged,       // damage that loses cells, or no workbook at all
    Empty,         // 0 bytes
    DocumentType,  // a part that finds or holds cells declares a DTD, which no workbook has
  };
  bool refused = false;  // not to be opened: one ERROR
  Refusal refusal = Refusal::Damaged;
  std::string damage;  // Chinese words: what is damaged (refused, or the properties' warning)
  /// Converted without these sheets' cells (their names; a part's name where the workbook
  /// names none): the engine reads the other sheets. lostSheetsDamage says what is damaged.
  std::vector<std::string> lostSheets;
  std::string lostSheetsDamage;
  /// A package whose directory is in ZIP64 form (more than 65,535 entries, or parts or
  /// offsets past 4 GiB): whole, and read by Excel, but not by LibreOffice 7.4, which
  /// takes its entries' offsets for wrong.
  bool zip64 = false;
  bool warned() const { return !refused && (!damage.empty() || !lostSheets.empty()); }  // with WARNINGs
};

/// Whether the file at path (UTF-8) is whole as far as cheap reads can tell. What is no
/// regular file, or cannot be read at all, is left to the engine's own failure.
IntegrityVerdict checkIntegrity(const std::string& path);

}  // namespace xlconv
