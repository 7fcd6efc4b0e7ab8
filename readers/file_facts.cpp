#include "readers/file_facts.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "readers/compound_file.h"
#include "readers/file_path.h"
#include "readers/text_table.h"

namespace xlconv {

namespace {

const unsigned char kZipSignature[4] = {'P', 'K', 3, 4};
const std::uint16_t kFilePass = 0x002F;  // the record that says the rest of the stream is encrypted
const std::size_t kRecordsLookedAt = 512;  // the BOF and the few records after it

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

bool startsAsPlainText(const std::string& path) {
  std::ifstream in(readerPath(path), std::ios::binary);
  unsigned char head[kTextHeadSize];
  in.read(reinterpret_cast<char*>(head), sizeof head);
  return isPlainText(head, static_cast<std::size_t>(in.gcount()));
}

bool startsWithZipSignature(const std::string& path) {
  std::ifstream in(readerPath(path), std::ios::binary);
  char start[sizeof kZipSignature];
  return in.read(start, sizeof start) && std::memcmp(start, kZipSignature, sizeof start) == 0;
}

// Whether the workbook stream (Excel 97's, else Excel 5/95's) has a FILEPASS record among
// the few that follow its BOF, as an encrypted .xls has.
bool workbookEncrypted(CompoundFile& file) {
  std::vector<unsigned char> start;
  if (!file.readStream(file.hasStream(u"Workbook") ? u"Workbook" : u"Book", start, kRecordsLookedAt)) return false;
  if (start.size() < 8 || le16(&start[0]) != 0x0809) return false;  // the BOF of BIFF5 and BIFF8
  for (std::size_t at = 0; at + 4 <= start.size();) {
    const std::uint16_t type = le16(&start[at]);
    if (type == kFilePass) return true;
    if (type == 0x000A) return false;  // EOF of the globals
    at += 4 + le16(&start[at + 2]);
  }
  return false;
}

// Rights management keeps the content in a "\x09DRMContent" stream, and its data space map
// names a DRM transform; a password's encryption names the strong encryption one instead.
bool rightsManaged(CompoundFile& file) {
  if (file.hasStream(u"\x09" u"DRMContent") || file.hasStream(u"\x09" u"DRMViewerContent")) return true;
  std::vector<unsigned char> map;
  if (!file.readStreamAt(u"\x06" u"DataSpaces/DataSpaceMap", map, 64 * 1024)) return false;
  const std::u16string wanted = u"DRMEncrypted";
  for (std::size_t at = 0; at + 2 * wanted.size() <= map.size(); ++at) {
    std::size_t i = 0;
    while (i < wanted.size() && map[at + 2 * i] == (wanted[i] & 0xFF) && map[at + 2 * i + 1] == 0) ++i;
    if (i == wanted.size()) return true;
  }
  return false;
}

}  // namespace

FileFacts readFileFacts(const std::string& path) {
  FileFacts facts;
  if (startsWithZipSignature(path)) {
    facts.container = Container::Zip;
    return facts;
  }
  CompoundFile file(path);
  if (!file.hasSignature()) {
    facts.plainText = startsAsPlainText(path);
    return facts;
  }
  facts.container = Container::Compound;
  if (!file.sound()) return facts;
  facts.rightsManaged = rightsManaged(file);
  facts.encrypted = !facts.rightsManaged && (file.hasStream(u"EncryptedPackage") || workbookEncrypted(file));
  if (file.hasStream(u"Workbook") && !file.hasStream(u"Book") && !facts.encrypted) facts.certainFilter = "MS Excel 97";
  return facts;
}

std::string certainImportFilter(const std::string& path) { return readFileFacts(path).certainFilter; }

}  // namespace xlconv
