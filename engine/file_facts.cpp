#include "engine/file_facts.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

namespace xlconv {

namespace {

const unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
const unsigned char kZipSignature[4] = {'P', 'K', 3, 4};
const std::uint16_t kFilePass = 0x002F;  // the record that says the rest of the stream is encrypted
const std::uint32_t kEndOfChain = 0xFFFFFFFE;
const std::uint32_t kNoEntry = 0xFFFFFFFF;
const int kMaxDirectorySectors = 64;  // plenty for a workbook's top level; beyond: not sure
const std::uint64_t kMaxMiniStreamSectors = 4096;  // a mini stream holds small streams only

std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

class CompoundFile {
 public:
  // The path is UTF-8: on Windows it is opened by its wide name.
  explicit CompoundFile(const std::string& path) : in_(std::filesystem::u8path(path), std::ios::binary) {}

  bool hasSignature(const unsigned char* signature, std::size_t size) {
    std::vector<unsigned char> start(size);
    return read(0, start.data(), size) && memcmp(start.data(), signature, size) == 0;
  }

  /// Whether the top level's workbook stream (after topLevelNames) has a FILEPASS record
  /// among the few that follow its BOF, as an encrypted .xls has.
  bool workbookEncrypted() {
    // The first sector of the stream: a whole one, or one mini sector of 64 bytes.
    const bool mini = workbookSize_ < le32(&header_[0x38]);
    std::vector<unsigned char> start(std::min<std::uint32_t>(workbookSize_, mini ? 64 : sectorSize_));
    if (start.size() < 8 || !readStreamStart(start.data(), start.size())) return false;
    if (le16(&start[0]) != 0x0809) return false;  // the BOF of BIFF5 and BIFF8
    for (std::size_t at = 0; at + 4 <= start.size();) {
      const std::uint16_t type = le16(&start[at]);
      if (type == kFilePass) return true;
      if (type == 0x000A) return false;  // EOF of the globals
      at += 4 + le16(&start[at + 2]);
    }
    return false;
  }

  // The names of the root storage's direct child streams, in upper case (the format's names
  // ignore case); false when the file cannot be read as a compound file with certainty.
  bool topLevelNames(std::set<std::string>& names) {
    header_.resize(512);
    if (!read(0, header_.data(), 512) || memcmp(header_.data(), kSignature, 8) != 0) return false;
    const std::uint16_t shift = le16(&header_[0x1E]);
    if (shift != 9 && shift != 12) return false;
    sectorSize_ = 1u << shift;
    std::vector<unsigned char> directory;
    std::uint32_t sector = le32(&header_[0x30]);
    for (int count = 0; sector != kEndOfChain; ++count) {
      if (count == kMaxDirectorySectors) return false;
      std::vector<unsigned char> data(sectorSize_);
      if (!read((static_cast<std::uint64_t>(sector) + 1) * sectorSize_, data.data(), sectorSize_)) return false;
      directory.insert(directory.end(), data.begin(), data.end());
      if (!next(sector)) return false;
    }
    const std::size_t entries = directory.size() / 128;
    if (entries == 0 || directory[0x42] != 5) return false;  // entry 0 is the root storage
    rootStart_ = le32(&directory[0x74]);
    // The root's children form a tree through their left and right sibling links.
    std::vector<std::uint32_t> pending = {le32(&directory[0x4C])};
    std::set<std::uint32_t> seen;
    while (!pending.empty()) {
      const std::uint32_t id = pending.back();
      pending.pop_back();
      if (id == kNoEntry) continue;
      if (id == 0 || id >= entries || !seen.insert(id).second) return false;  // 0: the root
      const unsigned char* entry = &directory[id * 128];
      const std::uint16_t bytes = le16(entry + 0x40);
      if (bytes < 2 || bytes > 64) return false;
      std::string name;
      for (std::uint16_t i = 0; i + 2 < bytes; i += 2) {
        const std::uint16_t c = le16(entry + i);
        name += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c < 0x80 ? static_cast<char>(c) : '?';
      }
      const unsigned char type = entry[0x42];
      if (type == 0) return false;      // a link to an unused entry
      if (type == 2) names.insert(name);  // a stream; storages hold no workbook
      // The workbook stream of Excel 97 and later, or else that of Excel 5/95.
      if (type == 2 && (name == "WORKBOOK" || (name == "BOOK" && workbookStart_ == kEndOfChain))) {
        workbookStart_ = le32(entry + 0x74);
        workbookSize_ = le32(entry + 0x78);
      }
      pending.push_back(le32(entry + 0x44));
      pending.push_back(le32(entry + 0x48));
    }
    return true;
  }

 private:
  bool read(std::uint64_t offset, unsigned char* into, std::size_t size) {
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(size));
    return static_cast<std::size_t>(in_.gcount()) == size;
  }

  // The first bytes of the Workbook stream: in sectors of its own, or in the mini stream
  // (kept in the root's chain) when it is smaller than the header's cut-off.
  bool readStreamStart(unsigned char* into, std::size_t size) {
    if (workbookSize_ >= le32(&header_[0x38])) {
      return read((static_cast<std::uint64_t>(workbookStart_) + 1) * sectorSize_, into, size);
    }
    if (le32(&header_[0x3C]) >= kEndOfChain) return false;  // no mini allocation table
    const std::uint64_t offset = std::uint64_t{workbookStart_} * 64;
    std::uint64_t skip = offset / sectorSize_;
    if (skip > kMaxMiniStreamSectors) return false;
    std::uint32_t sector = rootStart_;
    for (; skip > 0; --skip) {
      if (sector >= kEndOfChain || !next(sector)) return false;
    }
    if (sector >= kEndOfChain) return false;
    return read((static_cast<std::uint64_t>(sector) + 1) * sectorSize_ + offset % sectorSize_, into, size);
  }

  // Follows the allocation table; only its first 109 sectors are listed in the header.
  bool next(std::uint32_t& sector) {
    const std::uint32_t perSector = sectorSize_ / 4;
    const std::uint32_t index = sector / perSector;
    if (index >= 109) return false;
    const std::uint32_t tableSector = le32(&header_[0x4C + index * 4]);
    unsigned char value[4];
    if (!read((static_cast<std::uint64_t>(tableSector) + 1) * sectorSize_ + (sector % perSector) * 4, value, 4)) {
      return false;
    }
    sector = le32(value);
    return true;
  }

  std::ifstream in_;
  std::vector<unsigned char> header_;
  std::uint32_t sectorSize_ = 512;
  std::uint32_t rootStart_ = kEndOfChain;
  std::uint32_t workbookStart_ = kEndOfChain;
  std::uint32_t workbookSize_ = 0;
};

}  // namespace

FileFacts readFileFacts(const std::string& path) {
  FileFacts facts;
  CompoundFile file(path);
  if (file.hasSignature(kZipSignature, sizeof kZipSignature)) {
    facts.container = Container::Zip;
    return facts;
  }
  if (!file.hasSignature(kSignature, sizeof kSignature)) return facts;
  facts.container = Container::Compound;
  std::set<std::string> names;
  if (!file.topLevelNames(names)) return facts;
  facts.encrypted = names.count("ENCRYPTEDPACKAGE") || file.workbookEncrypted();
  if (names.count("WORKBOOK") && !names.count("BOOK") && !facts.encrypted) facts.certainFilter = "MS Excel 97";
  return facts;
}

std::string certainImportFilter(const std::string& path) { return readFileFacts(path).certainFilter; }

}  // namespace xlconv
