// Whether an XML text declares a document type, told from its start however it arrives:
// whole, or a byte at a time (each chunk boundary of a part inflated 64 KB at a time).
#include "readers/xml_scanner.h"

#include <string>

#include <gtest/gtest.h>

namespace xlconv::xml {
namespace {

// Each case is fed twice, whole and then one byte per call. Both runs must give the same answer,
// so a result that depends on where a chunk boundary falls inside a tag, comment or UTF-16 byte
// pair fails the second run.
TEST(DocumentTypeScan, TellsADeclarationFromItsStartInAnyChunks) {
  // Builds UTF-16 from ASCII by pairing each character with a zero byte. The zero byte comes first
  // when bigEndian is set, so "<" becomes "\0<" big-endian and "<\0" little-endian. The byte order
  // mark is added only when mark is set.
  const auto utf16 = [](const std::string& ascii, bool bigEndian, bool mark) {
    std::string out = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
    // The zero byte is made with std::string(1, '\0') because a "\0" literal read as a C string
    // would add nothing.
    for (const char c : ascii) out += bigEndian ? std::string(1, '\0') + c : std::string(1, c) + '\0';
    return out;
  };
  const std::string declaration = "<?xml version=\"1.0\"?>\n";
  const struct {
    const char* what;
    std::string text;
    bool declared;
  } cases[] = {
      {"a DOCTYPE first", "<!DOCTYPE sst><sst/>", true},
      {"after the declaration, a comment and an instruction", declaration + "<!-- x -- > y --><?a b?>\t<!DOCTYPE a>",
       true},
      {"after the UTF-8 byte order mark", "\xEF\xBB\xBF" + declaration + "<!DOCTYPE a>", true},
      {"UTF-16, little-endian with its mark", utf16(declaration + "<!DOCTYPE a>", false, true), true},
      {"UTF-16, big-endian with its mark", utf16(declaration + "<!DOCTYPE a>", true, true), true},
      {"UTF-16 without a mark", utf16(declaration + "<!DOCTYPE a>", false, false), true},
      {"a root element", declaration + "<sst><!DOCTYPE a></sst>", false},
      {"in a comment", "<!-- <!DOCTYPE a> --><a/>", false},
      {"in an instruction", "<?a <!DOCTYPE a> ?><a/>", false},
      {"a comment that closes only at its end", "<!--> <!DOCTYPE a> --><a/>", false},
      {"lower case, which is no declaration", "<!doctype a><a/>", false},
      {"text before anything", "a<!DOCTYPE a>", false},
      {"cut in the prolog", declaration + "<!-- never closed <!DOCTYPE a>", false},
  };
  for (const auto& c : cases) {
    DocumentTypeScan whole;
    whole.feed(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size());
    EXPECT_EQ(whole.declared(), c.declared) << c.what;
    DocumentTypeScan bytes;
    // Feeding byte by byte leaves the scanner to carry its state, such as the last two characters
    // and the encoding, from one call to the next.
    for (const char b : c.text) bytes.feed(reinterpret_cast<const unsigned char*>(&b), 1);
    EXPECT_EQ(bytes.declared(), c.declared) << c.what << ", a byte at a time";
  }
}

}  // namespace
}  // namespace xlconv::xml
