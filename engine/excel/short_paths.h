// The names Excel refuses, kept from it: SaveAs fails for a name with '[' or ']' (browsers
// save a second download as "报表[1].xls"), and Open and SaveAs fail for a full path longer
// than 218 characters. Excel is given short names of the program's own instead: a source
// through a hard link (or a copy) in a private folder, a target saved under a temporary name
// and then moved to its own name, never over a file that appeared there meanwhile (with
// its alerts off, Excel's SaveAs would replace it without a word).
#pragma once

#include <mutex>
#include <string>

namespace xlconv {

class ShortPaths {
 public:
  /// Registers the removal of a save in progress for an interrupt. Made before the first
  /// instance, so that it runs after any instance has been quit (newest first).
  ShortPaths();
  ~ShortPaths();
  ShortPaths(const ShortPaths&) = delete;
  ShortPaths& operator=(const ShortPaths&) = delete;

  /// Whether Excel refuses to open the path (UTF-8, backslashes).
  static bool refusedForOpen(const std::string& path);

  /// A short path to the same file as source, in the private folder: a hard link, or a copy
  /// where the volumes differ. Throws SpreadsheetError when neither can be made.
  std::string linkTo(const std::string& source);

  /// A fresh temporary name for saving target: in target's folder where that makes a name
  /// Excel takes, else in the private folder; nothing is there yet.
  std::string temporaryFor(const std::string& target);

  /// Marks temporary as a save in progress, which an interrupt removes; "" when none is.
  void saving(const std::string& temporary);

  /// Moves the saved temporary file to target, never replacing what is there; the
  /// temporary file is gone either way. Throws SpreadsheetError with the failure's text.
  void moveIntoPlace(const std::string& temporary, const std::string& target);

  /// Removes a link or temporary file made here (nothing when path is empty).
  static void remove(const std::string& path);

 private:
  std::wstring folder();

  std::wstring folder_;  // made on first need, removed with this object
  unsigned counter_ = 0;
  std::mutex saving_;    // the interrupt's thread reads what the program's thread sets
  std::wstring inProgress_;
  int cleanupId_ = -1;
};

}  // namespace xlconv
