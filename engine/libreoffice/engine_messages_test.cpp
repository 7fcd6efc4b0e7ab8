/*
 * Tests engineMessage on the engine's message forms, and withUserPath on replacing the run's own
 * temporary path and URL with the user's path.
 */
#include "engine/libreoffice/engine_messages.h"

#include <gtest/gtest.h>

namespace xlconv {
namespace {

TEST(EngineMessages, KeepWhatTheEngineSaysWithoutItsSourcePlaces) {
  const struct {
    const char* raw;
    const char* shown;
  } cases[] = {
      {"SfxBaseModel::handleLoadError: 0x40b08 at ./sfx2/source/doc/sfxbasemodel.cxx:2797", "错误码 0x40b08"},
      {"Binary URP bridge disposed during call at ./binaryurp/source/bridge.cxx:615",
       "Binary URP bridge disposed during call"},
      {"Unsupported URL <file:///tmp/a b.xlsx>: \"type detection failed\" at ./framework/source/loadenv/loadenv.cxx:189",
       "Unsupported URL <file:///tmp/a b.xlsx>: \"type detection failed\""},
      {"SfxBaseModel::impl_store <file:///tmp/x.xls> failed: 0x11b at /build/sfx2/source/doc/sfxbasemodel.cxx:3211",
       "SfxBaseModel::impl_store <file:///tmp/x.xls> failed: 0x11b"},
      {"SfxBaseModel::handleLoadError: 0x0x40b08", "错误码 0x40b08"},
      {"a text at 10:30 stays", "a text at 10:30 stays"},
      {"", ""},
  };
  // The "0x0x40b08" case shows a doubled prefix collapsing: the optional "0x" takes the first and
  // the group keeps "0x40b08". "at 10:30" stays because a place needs a file with one of the
  // listed extensions before the colon.
  for (const auto& c : cases) EXPECT_EQ(engineMessage(c.raw), c.shown) << c.raw;
}

TEST(EngineMessages, NameTheUsersFileWhereTheEngineNamedOneOfTheRunsOwn) {
  const std::string temporary = "/home/u/表/.~xlconv-7-aB3dEf/a.xls";
  const std::string url = "file:///home/u/%E8%A1%A8/.~xlconv-7-aB3dEf/a.xls";
  // The URL form is replaced here, so the percent-encoded folder never reaches the user. In the
  // next check the search resumes past each replacement, so a user path that contains the
  // temporary one is not replaced again.
  EXPECT_EQ(withUserPath("SfxBaseModel::impl_store <" + url + "> failed: 0x507", temporary, url, "/home/u/表/a.xls"),
            "SfxBaseModel::impl_store </home/u/表/a.xls> failed: 0x507");
  // The path itself, twice, and a target whose name holds the temporary one's.
  EXPECT_EQ(withUserPath(temporary + "; " + temporary, temporary, url, "/x" + temporary),
            "/x" + temporary + "; /x" + temporary);
  // An empty URL is skipped, and a text holding neither form comes back unchanged.
  EXPECT_EQ(withUserPath("磁盘已满", temporary, "", "/t.xls"), "磁盘已满");
}

}  // namespace
}  // namespace xlconv
