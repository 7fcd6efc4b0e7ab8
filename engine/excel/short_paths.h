// The names Excel refuses, kept from it: SaveAs fails for a name with '[' or ']' (browsers
// save a second download as "报表[1].xls"), and Open and SaveAs fail for a full path longer
// than 218 characters. Excel is given short names of the program's own instead: a source
// through a hard link (or a copy) in a private folder, a target saved under a temporary name
// there and then moved to its own name, never over a file that appeared there meanwhile
// (with its alerts off, Excel's SaveAs would replace it without a word). The temporary
// files stay out of the user's folders: a folder that refuses the program's changes
// (Controlled folder access) would refuse their removal too.
#pragma once

#include <mutex>
#include <string>
#include <vector>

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

  /// Whether Excel saves under the path itself (UTF-8, backslashes).
  static bool acceptedForSave(const std::string& path);

  /// Whether something is at path.
  static bool exists(const std::string& path);

  /// A fresh temporary name for saving target, which Excel's SaveAs replaces: an empty file
  /// of the program's own beside target (so that the copy gets the permissions of target's
  /// folder), or in the private folder where no name beside target is one Excel takes.
  /// Empty where target's folder refuses the program's files and Excel takes target's
  /// name: Controlled folder access lets Excel write there, not the program, which could
  /// then neither move nor remove a temporary file; Excel saves under target itself.
  std::string temporaryFor(const std::string& target);

  /// Marks temporary as a save in progress, which an interrupt removes; "" when none is.
  void saving(const std::string& temporary);

  enum class Placement { Placed, Refused };
  /// Moves the saved temporary file to target, never replacing what is there, and gives it
  /// the permissions target's folder gives its files. A move refused for a while (a scanner
  /// or a sync client holding the file just closed, a folder that refuses the program's
  /// changes) is Refused, and the temporary file stays. Other failures throw
  /// SpreadsheetError with their text, the temporary file gone.
  Placement moveIntoPlace(const std::string& temporary, const std::string& target);

  /// Removes a link or temporary file made here (nothing when path is empty); one that is
  /// held still is removed when this object goes, or by an interrupt.
  void removeSoon(const std::string& path);

  /// Removes a link or temporary file made here, where it can be now.
  static void remove(const std::string& path);

 private:
  std::wstring folder();

  std::wstring folder_;  // made on first need, removed with this object
  unsigned counter_ = 0;
  std::mutex saving_;    // the interrupt's thread reads what the program's thread sets
  std::wstring inProgress_;
  std::vector<std::wstring> held_;  // files removeSoon could not remove yet
  std::vector<std::wstring> refusingFolders_;  // folders that refused a file of the program's
  int cleanupId_ = -1;
};

}  // namespace xlconv
