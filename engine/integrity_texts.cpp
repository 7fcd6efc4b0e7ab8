/*
 * Turns the verdict of the check before opening into user texts: the ERROR for a refused file,
 * picked by its refusal kind, or the WARNINGs for a file that was not refused.
 */
#include "engine/integrity_texts.h"

#include "engine/failure_texts.h"

namespace xlconv {

std::string refusalText(const std::string& path, const IntegrityVerdict& verdict) {
  switch (verdict.refusal) {
    case IntegrityVerdict::Refusal::Empty:
      return failureText(Failure::EmptyFile, path);
    case IntegrityVerdict::Refusal::DocumentType:
      return failureText(Failure::DocumentType, path, verdict.damage);
    case IntegrityVerdict::Refusal::Damaged:
      // Damaged breaks out so that the return below serves it and any refusal value not listed.
      break;
  }
  return failureText(Failure::Damaged, path, verdict.damage);
}

std::vector<std::string> integrityWarnings(const std::string& path, const IntegrityVerdict& verdict) {
  std::vector<std::string> warnings;
  // A refused file gets its refusal text instead, never warnings.
  if (verdict.refused) return warnings;
  if (!verdict.lostSheets.empty()) {
    std::string sheets;
    // Sheet names are joined with "、", so sheets A and B give "A、B".
    for (const std::string& sheet : verdict.lostSheets) sheets += (sheets.empty() ? "" : "、") + sheet;
    warnings.push_back(damagedSheetsText(path, sheets, verdict.lostSheetsDamage));
  }
  if (!verdict.damage.empty()) warnings.push_back(damagedPartsText(path, verdict.damage));
  return warnings;
}

}  // namespace xlconv
