/*
 * Writes two marks into a profile's user folder: the installation's build id, taken from
 * program/versionrc, into extensions/buildid, and its version, taken from share/registry/main.xcd,
 * as the last version seen in registrymodifications.xcu. Both values are found by plain string
 * searches. Each mark is skipped when its input is missing or unusable, or when it is already
 * there. Filesystem calls take error codes rather than throwing, so any step that fails is left
 * out.
 */
#include "engine/libreoffice/first_start.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace xlconv {

namespace {

namespace fs = std::filesystem;

// New items are inserted just before this closing tag, so everything already in the file stays
// ahead of them.
const char* const kItemsEnd = "</oor:items>";

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file gives an empty string, which the callers treat as nothing found.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The value after "key=" on its own line of an .ini-style file, or "".
std::string iniValue(const std::string& text, const std::string& key) {
  std::size_t at = 0;
  while ((at = text.find(key + "=", at)) != std::string::npos) {
    // The key only counts at the start of a line, so for "Xbuildid=wrong" the match is skipped and
    // the search goes on.
    if (at == 0 || text[at - 1] == '\n') {
      const std::size_t start = at + key.size() + 1;
      // The value stops before CR or LF, so "buildid=40(Build:2)\r\n" gives "40(Build:2)"; with no
      // line end it runs to the end of the text.
      std::string value = text.substr(start, text.find_first_of("\r\n", start) - start);
      return value;
    }
    at += key.size();
  }
  return "";
}

// The version the installation's own settings give (e.g. "7.4"), or "".
std::string readProductVersion(const std::string& programDir) {
  const std::string text = contents(fs::path(programDir) / ".." / "share" / "registry" / "main.xcd");
  // The exact opening tag skips a schema declaration such as <prop oor:name="ooSetupVersion"
  // oor:type=...>, whose name is followed by further attributes.
  const std::size_t prop = text.find("<prop oor:name=\"ooSetupVersion\">");
  if (prop == std::string::npos) return "";
  // The value must be this property's own, inside its <prop> element.
  const std::size_t close = text.find("</prop>", prop);
  const std::size_t start = text.find("<value>", prop);
  const std::size_t end = text.find("</value>", prop);
  // A "<value/>" element is no "<value>", so start can fall in a later property; the 32-character
  // bound rejects a span that cannot be a version.
  if (start == std::string::npos || end == std::string::npos || end < start || end - start > 32) return "";
  if (close == std::string::npos || end > close) return "";
  // 7 is the length of "<value>", so "<value>7.4</value>" gives "7.4".
  return text.substr(start + 7, end - start - 7);
}

// Read once per installation: the settings file is large and does not change during a run.
std::string productVersion(const std::string& programDir) {
  static std::map<std::string, std::string> known;
  auto found = known.find(programDir);
  // An empty result is cached as well, so a missing settings file is not read again.
  if (found == known.end()) found = known.emplace(programDir, readProductVersion(programDir)).first;
  return found->second;
}

// The engine compares this file with its build id; a mismatch empties the extension folder
// and requests a restart.
void markExtensionsCurrent(const fs::path& user, const std::string& programDir) {
  const std::string buildId = iniValue(contents(fs::path(programDir) / "versionrc"), "buildid");
  std::error_code error;
  const fs::path extensions = user / "extensions";
  // An existing buildid file is kept even when it differs from the installation's, and with no
  // build id nothing is written.
  if (buildId.empty() || fs::exists(extensions / "buildid", error)) return;
  fs::create_directories(extensions, error);
  // The file is written only when the extensions folder exists or could be made.
  if (!error) std::ofstream(extensions / "buildid", std::ios::binary) << buildId;
}

void markVersionSeen(const fs::path& user, const std::string& programDir) {
  const std::string version = productVersion(programDir);
  if (version.empty()) return;
  const std::string item = "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" "
                           "oor:op=\"fuse\"><value>" + version + "</value></prop></item>\n";
  const fs::path settings = user / "registrymodifications.xcu";
  std::error_code error;
  std::string text;
  if (fs::exists(settings, error)) {
    text = contents(settings);
    const std::size_t end = text.rfind(kItemsEnd);
    // Settings without a closing tag are left untouched, as are settings that already name
    // ooSetupLastVersion, so a second run adds nothing.
    if (end == std::string::npos || text.find("\"ooSetupLastVersion\"") != std::string::npos) return;
    text.insert(end, item);
  } else {
    // With no settings file, a new one is made holding just the declaration, the namespaces and
    // this item.
    text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
           "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n" +
           item + kItemsEnd + "\n";
  }
  // When "user" exists as a plain file, this fails with an error code and nothing is written.
  fs::create_directories(user, error);
  if (!error) std::ofstream(settings, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

void markFirstStartDone(const std::string& profileDir, const std::string& programDir) {
  const fs::path user = fs::path(profileDir) / "user";
  // The two marks are independent: one that cannot be made does not stop the other.
  markExtensionsCurrent(user, programDir);
  markVersionSeen(user, programDir);
}

}  // namespace xlconv
