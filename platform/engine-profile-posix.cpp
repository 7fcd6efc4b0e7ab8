#include "platform/engine-profile-posix.h"

#include <filesystem>
#include <fstream>

namespace xlconv {

namespace {

// Formula results are taken from the file, never recalculated on load: a recalculation
// turns functions the engine lacks into #NAME?, and "ask" (a machine-wide setting may
// choose it) makes a hidden instance refuse the load. The engine then keeps the cached
// results an .xlsx or .ods holds, as Excel does. (An .xls is recalculated whatever is set.)
const char* const kSettings =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
    "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "<item oor:path=\"/org.openoffice.Office.Calc/Formula/Load\">"
    "<prop oor:name=\"OOXMLRecalcMode\" oor:op=\"fuse\"><value>1</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Calc/Formula/Load\">"
    "<prop oor:name=\"ODFRecalcMode\" oor:op=\"fuse\"><value>1</value></prop></item>\n"
    "</oor:items>\n";

}  // namespace

void prepareProfile(const std::string& profileDir) {
  std::error_code error;
  const std::filesystem::path user = std::filesystem::path(profileDir) / "user";
  std::filesystem::create_directories(user, error);
  if (error) return;  // the engine then starts with its own defaults
  std::ofstream(user / "registrymodifications.xcu") << kSettings;
}

}  // namespace xlconv
