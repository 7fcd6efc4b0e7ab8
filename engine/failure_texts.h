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
  EngineMissing,      // path: the engine's name; the detail says what is missing and how to install it
};

/// The ERROR text of failure about path, with the engine's detail (may be empty).
std::string failureText(Failure failure, const std::string& path, const std::string& detail = "");

/// Why a workbook is not saved in format: its sheet holds content up to row rows and
/// column columns, beyond the format's grid, which the engines cut in silence.
std::string beyondGridText(const std::string& sheet, long rows, long columns, const TargetFormat& format);

}  // namespace xlconv
