#include "engine/libreoffice/profile.h"

#include <filesystem>
#include <fstream>

#include "engine/libreoffice/component/job_names.h"
#include "engine/libreoffice/component_library.h"
#include "engine/libreoffice/uno_text.h"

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
    // No lock files: the engine would otherwise write ".~lock.<name>#" beside every save in
    // the user's folder, left there when the run is interrupted. Sources are opened read-only
    // and each save goes into a folder of the program's own, so there is nothing to guard.
    "<item oor:path=\"/org.openoffice.Office.Common/Misc\">"
    "<prop oor:name=\"UseLocking\" oor:op=\"fuse\"><value>false</value></prop></item>\n"
    "</oor:items>\n";

// The engine adds the components a user's extensions register through this file of the
// profile; the program's own component is registered the same way, for this profile only.
const char* const kUserComponentsFile =
    "uno_packages/cache/registry/com.sun.star.comp.deployment.component.PackageRegistryBackend/unorc";

std::string escapedForXml(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

}  // namespace

void registerEngineJob(const std::string& profileDir) {
  const std::filesystem::path profile(profileDir);
  const std::filesystem::path user = profile / "user";
  const std::string library = (profile / "xlconv-engine-job.so").string();
  std::error_code ignored;
  std::filesystem::remove(library, ignored);  // written again before a restart
  if (!writeEngineJobLibrary(library)) return;  // connecting then says that the component is missing
  const std::filesystem::path components = profile / "xlconv-engine.components";
  std::ofstream(components) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<components xmlns=\"http://openoffice.org/2010/uno-components\">\n"
                               "  <component loader=\"com.sun.star.loader.SharedLibrary\" uri=\""
                            << escapedForXml(fromUno(fileUrlOf(library))) << "\">\n"
                            << "    <implementation name=\"" << engine_job::kService << "\">\n"
                            << "      <service name=\"" << engine_job::kService << "\"/>\n"
                            << "    </implementation>\n  </component>\n</components>\n";
  const std::filesystem::path unorc = user / kUserComponentsFile;
  std::error_code error;
  std::filesystem::create_directories(unorc.parent_path(), error);
  if (!error) std::ofstream(unorc) << "[Bootstrap]\nUNO_SERVICES=" << fromUno(fileUrlOf(components.string())) << "\n";
}

void prepareProfile(const std::string& profileDir) {
  std::error_code error;
  const std::filesystem::path user = std::filesystem::path(profileDir) / "user";
  std::filesystem::create_directories(user, error);
  if (error) return;  // the engine then starts with its own defaults
  std::ofstream(user / "registrymodifications.xcu") << kSettings;
  registerEngineJob(profileDir);
}

}  // namespace xlconv
