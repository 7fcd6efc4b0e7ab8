// The marks of a first start, written ahead into a profile from a fake installation: they
// carry the installation's own build id and version, keep what the profile already says,
// and a mark that cannot be made is left out without a failure.
#include "engine/libreoffice/first_start.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "fakes/temp_folder.h"

namespace xlconv {
namespace {

namespace fs = std::filesystem;

// A missing file reads as "", which lets checks treat absence as empty content.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Parent folders are made first, so paths such as user/extensions/buildid can be written into an
// empty temporary folder.
void write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::size_t occurrences(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  // The search resumes one past each hit, so overlapping occurrences are counted too.
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

// As the installation has them: a key that only ends in "buildid" comes first, lines end
// in CR LF; main.xcd declares the property (empty) before it gives its value.
const char* const kVersionrc =
    "[Version]\r\nAllLanguages=en-US\r\nXbuildid=wrong\r\nbuildid=40(Build:2)\r\nVendor=The Document Foundation\r\n";
const char* const kMainXcd =
    "<oor:data><oor:component-schema oor:name=\"Setup\">"
    "<prop oor:name=\"ooSetupVersion\" oor:type=\"xs:string\" oor:nillable=\"false\">\n<value/>\n</prop>"
    "</oor:component-schema><oor:component-data oor:name=\"Setup\">"
    "<prop oor:name=\"ooSetupVersion\">\n        <value>7.4</value>\n      </prop>\n"
    "<prop oor:name=\"ooSetupVersionAboutBox\">\n        <value>7.4.7.2</value>\n      </prop>\n"
    "</oor:component-data></oor:data>\n";
// The property exactly as markVersionSeen writes it.
const char* const kLastVersion = "<prop oor:name=\"ooSetupLastVersion\" oor:op=\"fuse\"><value>7.4</value></prop>";

// An installation's program folder, with share/ beside it.
struct Installation {
  fakes::TempFolder folder;
  // Initialised after folder, in declaration order, so the folder exists when lib/program is made
  // inside it.
  std::string programDir = folder.folder("lib/program");
  // A null argument leaves that file out, for the cases that have no versionrc or no main.xcd.
  Installation(const char* versionrc, const char* mainXcd) {
    if (versionrc) write(programDir + "/versionrc", versionrc);
    // main.xcd goes in lib/share/registry, which the code reaches from the program folder as
    // ../share/registry.
    if (mainXcd) write(folder.at("lib/share/registry/main.xcd"), mainXcd);
  }
};

TEST(MarkFirstStartDone, AFreshProfileGetsTheBuildIdAndVersionOfTheInstallation) {
  const Installation installation(kVersionrc, kMainXcd);
  fakes::TempFolder profile;
  markFirstStartDone(profile.path(), installation.programDir);
  // The line-start buildid wins over "Xbuildid=wrong", and its CR is not kept.
  EXPECT_EQ(contents(profile.at("user/extensions/buildid")), "40(Build:2)");
  const std::string settings = contents(profile.at("user/registrymodifications.xcu"));
  // rfind from position 0 returns 0 only when the text starts with "<?xml ".
  EXPECT_EQ(settings.rfind("<?xml ", 0), 0u) << settings;
  EXPECT_NE(settings.find("<item oor:path=\"/org.openoffice.Setup/Product\">" + std::string(kLastVersion) + "</item>"),
            std::string::npos)
      << settings;
  EXPECT_NE(settings.find("<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\""), std::string::npos)
      << settings;
  EXPECT_TRUE(endsWith(settings, "</oor:items>\n")) << settings;
}

TEST(MarkFirstStartDone, WhatTheProfileHoldsIsKeptAndASecondRunAddsNothing) {
  const Installation installation(kVersionrc, kMainXcd);
  fakes::TempFolder profile;
  const std::string own = "<item oor:path=\"/org.openoffice.Office.Common/Misc\">"
                          "<prop oor:name=\"UseLocking\" oor:op=\"fuse\"><value>false</value></prop></item>\n";
  const std::string head = "<?xml version=\"1.0\"?>\n<oor:items>\n";
  write(profile.at("user/registrymodifications.xcu"), head + own + "</oor:items>\n");
  // An existing build id that differs from the installation's must survive.
  write(profile.at("user/extensions/buildid"), "39(Build:1)");
  // A file in the extension folder must survive too.
  write(profile.at("user/extensions/keep.txt"), "kept");

  markFirstStartDone(profile.path(), installation.programDir);
  const std::string once = contents(profile.at("user/registrymodifications.xcu"));
  const std::string added = "<item oor:path=\"/org.openoffice.Setup/Product\">" + std::string(kLastVersion) + "</item>\n";
  // The new item lands right before the closing tag; the head without namespaces and the profile's
  // own item stay byte for byte.
  EXPECT_EQ(once, head + own + added + "</oor:items>\n");
  EXPECT_EQ(contents(profile.at("user/extensions/buildid")), "39(Build:1)");
  EXPECT_EQ(contents(profile.at("user/extensions/keep.txt")), "kept");

  // The second run finds ooSetupLastVersion already present and leaves the file unchanged.
  markFirstStartDone(profile.path(), installation.programDir);
  EXPECT_EQ(contents(profile.at("user/registrymodifications.xcu")), once);
}

TEST(MarkFirstStartDone, AMarkThatCannotBeMadeIsLeftOut) {
  // The span from "<value>" to "</value>" is over 32 characters here, so no version may be taken.
  const char* const longVersion =
      "<prop oor:name=\"ooSetupVersion\"><value>7.4 and a great deal of text after it</value>";
  const struct {
    const char* what;
    const char* versionrc;
    const char* mainXcd;
    const char* settings;  // the profile's own, or null for none
    bool buildId;
    bool lastVersion;
  } cases[] = {
      {"no versionrc", nullptr, kMainXcd, nullptr, false, true},
      {"a versionrc without a build id", "[Version]\nXbuildid=wrong\nVendor=x\n", kMainXcd, nullptr, false, true},
      {"no main.xcd", kVersionrc, nullptr, nullptr, true, false},
      {"a main.xcd without the version", kVersionrc, "<oor:data/>\n", nullptr, true, false},
      {"a version too long to be one", kVersionrc, longVersion, nullptr, true, false},
      {"a version property without a value of its own", kVersionrc,
       "<prop oor:name=\"ooSetupVersion\"><value/></prop><prop oor:name=\"x\"><value>7.4.7.2</value></prop>",
       nullptr, true, false},
      {"profile settings that are cut short", kVersionrc, kMainXcd, "<oor:items>\n<item", true, false},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh installation and profile, so no case sees another's files.
    const Installation installation(c.versionrc, c.mainXcd);
    fakes::TempFolder profile;
    if (c.settings) write(profile.at("user/registrymodifications.xcu"), c.settings);
    EXPECT_NO_THROW(markFirstStartDone(profile.path(), installation.programDir)) << c.what;
    // The buildid file exists only when versionrc has a build id on a line of its own.
    EXPECT_EQ(fs::exists(profile.at("user/extensions/buildid")), c.buildId) << c.what;
    const std::string settings = contents(profile.at("user/registrymodifications.xcu"));
    // Missing settings read as "", so a version that was never written counts 0.
    EXPECT_EQ(occurrences(settings, "ooSetupLastVersion"), c.lastVersion ? 1u : 0u) << c.what << "\n" << settings;
    if (c.settings) {
      // The profile's own settings stay as they were. The cut-short case has no closing tag, so
      // nothing is inserted.
      EXPECT_EQ(settings, c.settings) << c.what;
    }
  }

  // A profile whose user folder cannot be made: nothing to write, and no failure.
  const Installation installation(kVersionrc, kMainXcd);
  fakes::TempFolder profile;
  // A plain file where the user folder belongs makes every create_directories call fail with an
  // error code.
  write(profile.at("user"), "a file where the folder belongs");
  EXPECT_NO_THROW(markFirstStartDone(profile.path(), installation.programDir));
  // The file is not touched.
  EXPECT_EQ(contents(profile.at("user")), "a file where the folder belongs");
}

}  // namespace
}  // namespace xlconv
