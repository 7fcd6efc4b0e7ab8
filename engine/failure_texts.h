// The failures a user can cause or meet, each put in plain words with what the user can do;
// the engine's own detail follows in parentheses. Both engines take their texts from here.
#pragma once

#include <string>

#include "engine/target_formats.h"

namespace xlconv {

enum class Failure {
  PasswordProtected,  // path: the source
  Damaged,            // path: the source; damaged, or not a workbook at all
  NoReadPermission,   // path: the source
  NoWritePermission,  // path: the target folder
  DiskFull,           // path: the target
  TargetExists,       // path: the target
  EngineEnded,        // path: the engine's name; it ended or crashed during the call
  TimedOut,           // path: the engine's name; the detail says which call and its bound
  OutOfMemory,        // path: the engine's name; the detail gives the bound and the call
  NoFreshInstance,    // path: the engine's name; lost too often in a row to start again
  QuitFailed,         // path: the engine's name; it did not end when asked, and was ended
  DidNotStart,        // path: the engine's name; a new instance never answered, and was ended
  EngineMissing,      // path: the engine's name; the detail says what is missing and how to install it
  RightsManaged,      // path: the source; protected by rights management (IRM), not a password
  Excel4Macros,       // path: the source; it holds Excel 4.0 macro sheets
  Blocked,            // path: the source; Excel's File Block settings refuse its type
  SafetyNotSet,       // path: the engine's name; the detail names the settings
  SaveBlocked,        // path: the target; Excel's File Block settings refuse saving its type
  HeldByAnother,      // path: the source; another program holds it and shares nothing
  ProtectedView,      // path: the source; Excel opens it only in a Protected View window
  EmptyFile,          // path: the source; it has 0 bytes
  DocumentType,       // path: the source; a part that holds or finds cells declares a DTD
  Zip64Package,       // path: the source; a package in ZIP64 form, which LibreOffice cannot read
  TooManySheets,      // path: the source; more sheets than the engine can hold within its memory bound
  SourceGone,         // path: the source; moved or deleted after the folder was listed
};

/// The ERROR text of failure about path, with the engine's detail (may be empty).
std::string failureText(Failure failure, const std::string& path, const std::string& detail = "");

/// The WARNING for formula results an application computed again on opening where count of
/// them became errors: the first one's cell, the result the file stored and the error now.
std::string recalculatedErrorsText(const std::string& path, const std::string& engine, std::size_t count,
                                   const std::string& firstCell, const std::string& stored, const std::string& now);

/// The WARNING for a copy whose formula results the engine computed otherwise than the
/// source stored them and that could not be given the stored ones: count of them, the first
/// (Sheet!A1), its stored result and the copy's.
std::string unmendedResultsText(const std::string& path, const std::string& engine, std::size_t count,
                                const std::string& firstCell, const std::string& stored, const std::string& copy);

/// The WARNING for a workbook converted without a damaged part of it that holds no cells
/// (its document properties): damage says which.
std::string damagedPartsText(const std::string& path, const std::string& damage);

/// The WARNING for a workbook converted without the cells of some of its sheets (names,
/// joined), whose parts are damaged (damage says how); the engine read the others.
std::string damagedSheetsText(const std::string& path, const std::string& sheets, const std::string& damage);

/// The WARNING for an Excel instance of the program's left running for the user: it holds
/// workbooks (their paths, joined) that someone else opened in it meanwhile.
std::string leftRunningText(const std::string& workbooks);

/// The ERROR for a copy that was saved but could not be put at target: the program's move
/// stayed refused, and the engine could not save under that name either (detail says why);
/// the copy is at copy, and stays there.
std::string unplacedCopyText(const std::string& target, const std::string& copy, const std::string& detail);

/// The ERROR for an engine whose start failed (not past a bound): cause says in words why
/// that is likely and what to do; ended, whether a process it had started was ended.
std::string startFailedText(const std::string& engine, bool ended, const std::string& cause, const std::string& detail);

/// Why a workbook is not saved in format: its sheet holds content up to row rows and
/// column columns, beyond the format's grid, which the engines cut in silence.
std::string beyondGridText(const std::string& sheet, long rows, long columns, const TargetFormat& format);

}  // namespace xlconv
