/*
 * Tests callsDispimg on formula texts and cellImagesOfStream on ZIP packages built in memory. The
 * packages cover a deflated part beside a picture, a stored part with a mixed-case name and a
 * package without the part. They also cover a limit too small, a cut package, a directory pointing
 * past the end, and empty input.
 */
#include "readers/cell_images.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/zip_package_bytes.h"

namespace xlconv {
namespace {

namespace zip = fakes::zip;

// A cell images part holding `pictures` cellImage elements, each with its own ID_ name.
std::string part(int pictures) {
  std::string xml = R"(<etc:cellImages xmlns:etc="http://www.wps.cn/officeDocument/2017/etCustomData">)";
  for (int i = 0; i < pictures; ++i) {
    xml += R"(<etc:cellImage><xdr:pic><xdr:nvPicPr><xdr:cNvPr id="2" name="ID_)" + std::to_string(i) +
           R"("/></xdr:nvPicPr></xdr:pic></etc:cellImage>)";
  }
  return xml + "</etc:cellImages>";
}

std::vector<unsigned char> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(CellImages, FormulasThatShowAPicture) {
  const struct {
    const char* formula;
    bool shows;
  } cases[] = {
      {R"(_xlfn.DISPIMG("ID_4B2A",1))", true},
      {R"(DISPIMG("ID_4B2A",1))", true},
      {R"(IF(A1,dispimg("ID_1",1),""))", true},
      {R"(MYDISPIMG("ID_1",1))", false},
      {R"(_DISPIMG("ID_1",1))", false},
      {"DISPIMG", false},
      {R"("DISPIMG"&A1)", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(callsDispimg(c.formula), c.shows) << c.formula;
}

// The .xls's stream: the package's part, stored or deflated, under WPS's name in any case;
// nothing from a package that is cut, lacks the part, or whose part runs past the bound.
TEST(CellImages, PicturesOfTheStreamsPackage) {
  const std::string media(5000, 'p');
  const zip::Package deflated =
      zip::build({zip::deflated("xl/media/image1.png", media), zip::deflated("xl/cellimages.xml", part(3))});
  const zip::Package stored = zip::build({zip::stored("xl/cellImages.xml", part(2))}, {false, false, false, "WPS"});
  const zip::Package none = zip::build({zip::stored("xl/media/image1.png", media)});
  EXPECT_EQ(cellImagesOfStream(bytesOf(deflated.bytes), 1 << 20), 3u);
  EXPECT_EQ(cellImagesOfStream(bytesOf(stored.bytes), 1 << 20), 2u);
  // A 100-byte limit is below the part's inflated size, so nothing is counted.
  EXPECT_EQ(cellImagesOfStream(bytesOf(deflated.bytes), 100), std::nullopt);
  EXPECT_EQ(cellImagesOfStream(bytesOf(none.bytes), 1 << 20), std::nullopt);
  // A package without its last 30 bytes yields nothing.
  EXPECT_EQ(cellImagesOfStream(bytesOf(deflated.bytes.substr(0, deflated.bytes.size() - 30)), 1 << 20), std::nullopt);
  // A directory that sends the reader past the stream's end.
  std::string wrong = deflated.bytes;
  // central[1] is the cell images entry's directory record. Its local-header offset, at 42, is set
  // to the package's size, so the local header check fails.
  zip::put32(wrong, deflated.central[1] + 42, wrong.size());
  EXPECT_EQ(cellImagesOfStream(bytesOf(wrong), 1 << 20), std::nullopt);
  EXPECT_EQ(cellImagesOfStream({}, 1 << 20), std::nullopt);
  // A part with no pictures counts zero, which differs from the nullopt an unreadable package
  // gives.
  EXPECT_EQ(cellImagesOf(part(0)), 0u);
}

}  // namespace
}  // namespace xlconv
