/*
 * Reads streams out of a compound file. The constructor reads the header and directory once and
 * sets sound_, which the stream reads check before anything else. Sectors are numbered from the
 * one after the header, so sector n lies at file offset (n + 1) × sectorSize_. The allocation
 * table that chains them is loaded one table sector at a time, on demand, by next. Streams at or
 * above the mini cut-off are read through readChain; smaller ones go through miniExtents, which
 * maps 64-byte mini sectors into the root entry's own chain. Top-level streams are found by name
 * in streams_, nested ones by walking storages' sibling trees, and extentsOf and wholeStream check
 * a stream's layout without returning its bytes.
 */
#include "readers/compound_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>

#include "readers/file_path.h"

namespace xlconv {

namespace {

// A file that does not start with these eight bytes is not read as a compound file; signature_
// records the match.
const unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// kNoEntry also fills table slots not yet loaded and marks empty sibling links in the directory.
const std::uint32_t kEndOfChain = 0xFFFFFFFE;
const std::uint32_t kNoEntry = 0xFFFFFFFF;
const std::uint32_t kLastSector = 0xFFFFFFF9;  // higher numbers mark free, table and end sectors
const std::uint32_t kMiniSectorSize = 64;
// A directory entry holds its name at 0, the name's length at 0x40 and its type at 0x42. Its left,
// right and child links sit at 0x44, 0x48 and 0x4C, its start sector at 0x74 and its size at 0x78.
const std::size_t kEntrySize = 128;
const std::size_t kHeaderTableSectors = 109;  // the allocation table's first sectors, listed in the header

std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// Folds only ASCII letters; other characters compare as they are.
char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool sameName(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
           return upper(x) == upper(y);
         });
}

// Rounds up, so 1,000 bytes in 512-byte sectors take 2.
std::uint64_t sectorsFor(std::uint64_t bytes, std::uint64_t sectorSize) { return (bytes + sectorSize - 1) / sectorSize; }

}  // namespace

// Memory is bounded by the file's size, which can still be more than a 32-bit process has:
// a file too large to read is one that cannot be read.
CompoundFile::CompoundFile(const std::string& path) : in_(readerPath(path), std::ios::binary) {
  // sound_ is true only when both steps succeed.
  try {
    sound_ = readHeader() && readDirectory();
  } catch (const std::bad_alloc&) {
    sound_ = false;
  }
}

bool CompoundFile::readAt(std::uint64_t offset, unsigned char* into, std::size_t size) {
  // Bounds are checked against the size found at open, written so that offset + size cannot
  // overflow.
  if (offset > fileSize_ || size > fileSize_ - offset) return false;
  in_.clear();  // a read that failed before leaves the stream's state set
  in_.seekg(static_cast<std::streamoff>(offset));
  in_.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(size));
  return static_cast<std::size_t>(in_.gcount()) == size;
}

bool CompoundFile::readHeader() {
  if (!in_.seekg(0, std::ios::end)) return false;
  const std::streamoff end = in_.tellg();
  if (end < 0) return false;
  fileSize_ = static_cast<std::uint64_t>(end);
  unsigned char header[512];
  // signature_ depends on the first eight bytes only, before any check of the rest of the header.
  signature_ = readAt(0, header, sizeof kSignature) && std::memcmp(header, kSignature, sizeof kSignature) == 0;
  if (!signature_ || !readAt(0, header, sizeof header)) return false;
  const std::uint16_t shift = le16(&header[0x1E]);
  // A shift of 9 gives 512-byte sectors and 12 gives 4096-byte ones (version 4); any other value
  // is refused.
  if (shift != 9 && shift != 12) return false;
  sectorSize_ = 1u << shift;
  if (fileSize_ <= sectorSize_) return false;  // the header takes a whole first sector
  // Counts the sectors after the header's, the last possibly partial, capped so every valid sector
  // number is below sectors_. Example: a 5,000-byte file with 512-byte sectors has 4,488 bytes
  // after the header, which is 9 sectors.
  sectors_ = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(sectorsFor(fileSize_ - sectorSize_, sectorSize_), std::uint64_t{kLastSector} + 1));
  // The header's count of table sectors; within this file only wholeTables uses it.
  tableCount_ = le32(&header[0x2C]);
  miniCutoff_ = le32(&header[0x38]);
  miniTableStart_ = le32(&header[0x3C]);
  directoryStart_ = le32(&header[0x30]);
  version4_ = shift == 12;

  // The list of the allocation table's sectors: the header's, then those of the sectors
  // the header's further list starts, each ending in the number of the next one.
  for (std::size_t i = 0; i < kHeaderTableSectors; ++i) tableSectors_.push_back(le32(&header[0x4C + 4 * i]));
  // Each list sector holds perSector - 1 table sector numbers, and its last slot names the next
  // list sector.
  const std::size_t perSector = sectorSize_ / 4;
  // Enough of the table to cover every sector of the file.
  const auto needed = static_cast<std::size_t>(sectorsFor(sectors_, perSector));
  std::uint32_t listSector = le32(&header[0x44]);
  const std::uint32_t listSectors = le32(&header[0x48]);
  std::vector<bool> seen(sectors_);
  std::vector<unsigned char> list(sectorSize_);
  for (std::uint32_t count = 0; count < listSectors && tableSectors_.size() < needed; ++count) {
    if (listSector == kEndOfChain || listSector == kNoEntry) break;
    // A list sector out of range or visited twice fails the open, so a looping list cannot run
    // forever.
    if (listSector >= sectors_ || seen[listSector]) return false;
    seen[listSector] = true;
    if (!readAt((std::uint64_t{listSector} + 1) * sectorSize_, list.data(), sectorSize_)) return false;
    for (std::size_t i = 0; i + 1 < perSector; ++i) tableSectors_.push_back(le32(&list[4 * i]));
    listSector = le32(&list[4 * (perSector - 1)]);
  }
  // table_ starts with every slot set to kNoEntry; loadTableSector fills it one sector at a time.
  if (tableSectors_.size() > needed) tableSectors_.resize(needed);
  table_.assign(tableSectors_.size() * perSector, kNoEntry);
  tableLoaded_.assign(tableSectors_.size(), false);
  return true;
}

bool CompoundFile::loadTableSector(std::size_t index) {
  // Each table sector is read once, on first use. A table sector number out of range fails the
  // walk rather than reading elsewhere.
  if (tableLoaded_[index]) return true;
  const std::uint32_t sector = tableSectors_[index];
  if (sector >= sectors_) return false;
  std::vector<unsigned char> data(sectorSize_);
  if (!readAt((std::uint64_t{sector} + 1) * sectorSize_, data.data(), sectorSize_)) return false;
  const std::size_t perSector = sectorSize_ / 4;
  for (std::size_t i = 0; i < perSector; ++i) table_[index * perSector + i] = le32(&data[4 * i]);
  tableLoaded_[index] = true;
  return true;
}

bool CompoundFile::next(std::uint32_t& sector) {
  // Finds the table sector holding this sector's link. Example: with 512-byte sectors, the link
  // for sector 300 lies in table sector 2 (300 / 128).
  const std::size_t index = sector / (sectorSize_ / 4);
  if (sector >= sectors_ || index >= tableSectors_.size() || !loadTableSector(index)) return false;
  sector = table_[sector];
  return true;
}

// The sectors of the chain from start, at most `most` of them; false when it leaves the
// file or comes back to a sector it passed.
bool CompoundFile::chainOf(std::uint32_t start, std::uint64_t most, std::vector<std::uint32_t>& chain) {
  chain.clear();
  std::vector<bool> seen(sectors_);
  // The link after the most-th sector is never looked up, so whatever lies beyond it does not
  // matter.
  for (std::uint32_t sector = start; sector != kEndOfChain && chain.size() < most;) {
    // seen holds one flag per sector, which turns a cycle into failure instead of an endless walk.
    if (sector >= sectors_ || seen[sector]) return false;
    seen[sector] = true;
    chain.push_back(sector);
    if (chain.size() < most && !next(sector)) return false;
  }
  return true;
}

bool CompoundFile::readChain(std::uint32_t start, std::uint64_t bytes, std::vector<unsigned char>& into) {
  const std::uint64_t count = sectorsFor(bytes, sectorSize_);
  std::vector<std::uint32_t> chain;
  // The chain must have exactly count sectors, so one that ends early fails.
  if (bytes > fileSize_ || !chainOf(start, count, chain) || chain.size() != count) return false;
  into.resize(static_cast<std::size_t>(bytes));
  // Sectors that follow each other in the file, as writers lay most streams out, are read
  // in one go: a read a sector costs milliseconds a megabyte.
  for (std::size_t i = 0; i < chain.size();) {
    // Example: chain 5, 6, 7, 10 with 512-byte sectors reads 1,536 bytes from offset 3,072, then
    // sector 10 from offset 5,632, cut to what into still needs.
    std::size_t run = 1;
    while (i + run < chain.size() && std::uint64_t{chain[i + run]} == std::uint64_t{chain[i]} + run) ++run;
    const std::size_t at = i * sectorSize_;
    const std::size_t size = std::min<std::size_t>(run * sectorSize_, into.size() - at);
    if (!readAt((std::uint64_t{chain[i]} + 1) * sectorSize_, &into[at], size)) return false;
    i += run;
  }
  return true;
}

bool CompoundFile::readDirectory() {
  std::vector<std::uint32_t> chain;
  // The directory chain may run to any length up to the file's sector count.
  if (!chainOf(directoryStart_, sectors_, chain)) return false;
  std::vector<unsigned char> directory(chain.size() * sectorSize_);
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (!readAt((std::uint64_t{chain[i]} + 1) * sectorSize_, &directory[i * sectorSize_], sectorSize_)) return false;
  }
  const std::size_t entries = directory.size() / kEntrySize;
  // The root's start and size, read below, locate the mini stream.
  if (entries == 0 || directory[0x42] != 5) return false;  // entry 0 is the root storage
  // Version 3 files keep a stream's size in 32 bits; what follows them may be anything.
  const auto sizeOf = [&](const unsigned char* entry) {
    const std::uint64_t low = le32(entry + 0x78);
    return version4_ ? low | std::uint64_t{le32(entry + 0x7C)} << 32 : low;
  };
  rootStart_ = le32(&directory[0x74]);
  rootSize_ = sizeOf(&directory[0]);
  // The root's children form a tree through their left and right sibling links.
  std::vector<std::uint32_t> pending = {le32(&directory[0x4C])};
  std::vector<bool> seen(entries);
  while (!pending.empty()) {
    const std::uint32_t id = pending.back();
    pending.pop_back();
    if (id == kNoEntry) continue;
    // A child id of 0 or an id seen before means a cycle or a broken link, and the whole directory
    // is refused.
    if (id == 0 || id >= entries || seen[id]) return false;  // 0: the root
    seen[id] = true;
    const unsigned char* entry = &directory[id * kEntrySize];
    const std::uint16_t bytes = le16(entry + 0x40);
    // The length counts bytes and includes the terminating null, so 2 to 64 bytes allow up to 31
    // characters.
    if (bytes < 2 || bytes > 64) return false;
    std::u16string name;
    // Drops the terminator: 18 bytes give the 8 characters of Workbook.
    for (std::uint16_t i = 0; i + 2 < bytes; i += 2) name += static_cast<char16_t>(le16(entry + i));
    const unsigned char type = entry[0x42];
    if (type == 0) return false;  // a link to an unused entry
    if (type == 2) streams_.push_back({name, le32(entry + 0x74), sizeOf(entry)});
    if (type == 1) storages_.push_back(name);
    // Only the root's child tree is walked, by the sibling links. streams_ and storages_ therefore
    // list top-level entries alone; nested ones are reached through readStreamAt.
    pending.push_back(le32(entry + 0x44));
    pending.push_back(le32(entry + 0x48));
  }
  // Kept for childNamed and streamOf, which walk nested storages later.
  directory_ = std::move(directory);
  return true;
}

namespace {

std::u16string entryName(const unsigned char* entry) {
  // This caps the length at 64 instead of refusing it, since it reads nested entries that
  // readDirectory never checked.
  const std::uint16_t bytes = std::min<std::uint16_t>(le16(entry + 0x40), 64);
  std::u16string name;
  for (std::uint16_t i = 0; i + 2 < bytes; i += 2) name += static_cast<char16_t>(le16(entry + i));
  return name;
}

}  // namespace

std::uint32_t CompoundFile::childNamed(std::uint32_t tree, std::u16string_view name) const {
  const std::size_t entries = directory_.size() / kEntrySize;
  std::vector<std::uint32_t> pending = {tree};
  std::vector<bool> seen(entries);
  while (!pending.empty()) {
    const std::uint32_t id = pending.back();
    pending.pop_back();
    // Bad or repeated ids are skipped rather than failing, so a broken link only ends that branch.
    if (id == 0 || id >= entries || seen[id]) continue;
    seen[id] = true;
    const unsigned char* entry = &directory_[id * kEntrySize];
    // An entry that is neither a storage nor a stream is not matched, and its siblings are not
    // followed.
    if (entry[0x42] != 1 && entry[0x42] != 2) continue;
    if (sameName(entryName(entry), name)) return id;
    pending.push_back(le32(entry + 0x44));
    pending.push_back(le32(entry + 0x48));
  }
  return kNoEntry;
}

CompoundFile::Stream CompoundFile::streamOf(std::uint32_t id) const {
  const unsigned char* entry = &directory_[id * kEntrySize];
  const std::uint64_t low = le32(entry + 0x78);
  return {entryName(entry), le32(entry + 0x74), version4_ ? low | std::uint64_t{le32(entry + 0x7C)} << 32 : low};
}

bool CompoundFile::hasStorage(std::u16string_view name) const {
  return std::any_of(storages_.begin(), storages_.end(), [&](const std::u16string& s) { return sameName(s, name); });
}

bool CompoundFile::readStreamAt(std::u16string_view path, std::vector<unsigned char>& into, std::size_t limit) {
  into.clear();
  if (!sound_) return false;
  // Starts at the root's child tree and descends one path segment at a time through each storage's
  // child link. Workbook names a root stream; A/B names stream B inside storage A.
  std::uint32_t tree = le32(&directory_[0x4C]);
  for (std::size_t from = 0;;) {
    const std::size_t slash = path.find(u'/', from);
    const std::u16string_view name = path.substr(from, slash == std::u16string_view::npos ? slash : slash - from);
    const std::uint32_t id = childNamed(tree, name);
    if (id == kNoEntry) return false;
    const unsigned char type = directory_[id * kEntrySize + 0x42];
    // The last segment must name a stream; a storage there fails.
    if (slash == std::u16string_view::npos) return type == 2 && readEntry(streamOf(id), into, limit);
    if (type != 1) return false;
    tree = le32(&directory_[id * kEntrySize + 0x4C]);
    from = slash + 1;
  }
}

const CompoundFile::Stream* CompoundFile::find(std::u16string_view name) const {
  // Linear search by case-insensitive name; when two streams share a name, the first listed wins.
  for (const Stream& stream : streams_) {
    if (sameName(stream.name, name)) return &stream;
  }
  return nullptr;
}

bool CompoundFile::hasStream(std::u16string_view name) const { return find(name) != nullptr; }

bool CompoundFile::readStream(std::u16string_view name, std::vector<unsigned char>& into, std::size_t limit) {
  into.clear();
  const Stream* stream = sound_ ? find(name) : nullptr;
  return stream && readEntry(*stream, into, limit);
}

bool CompoundFile::wholeTables() {
  if (!sound_) return false;
  // Loads only the table sectors the header counts and the list holds; any failure returns false.
  const std::size_t counted = std::min<std::size_t>(tableCount_, tableSectors_.size());
  for (std::size_t index = 0; index < counted; ++index) {
    if (!loadTableSector(index)) return false;
  }
  return true;
}

bool CompoundFile::wholeStream(std::u16string_view name) {
  const Stream* stream = sound_ ? find(name) : nullptr;
  if (!stream) return false;
  try {
    // A stream below the cut-off is checked by reading it in full.
    if (stream->size < miniCutoff_) {
      std::vector<unsigned char> data;
      return readEntry(*stream, data, std::numeric_limits<std::size_t>::max());
    }
    const std::uint64_t count = sectorsFor(stream->size, sectorSize_);
    std::vector<std::uint32_t> chain;
    // Example for the end check below: a 1,000-byte stream in 512-byte sectors takes 2 sectors.
    // Its last sector holds 488 bytes, so (last + 1) × 512 + 488 must not pass the file's end.
    if (stream->size > fileSize_ || !chainOf(stream->start, count, chain) || chain.size() != count) return false;
    // The last sector may be the file's last, partial one: the stream must end within it.
    return count == 0 || (std::uint64_t{chain.back()} + 1) * sectorSize_ + (stream->size - (count - 1) * sectorSize_) <=
                             fileSize_;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool CompoundFile::readEntry(const Stream& stream, std::vector<unsigned char>& into, std::size_t limit) {
  // At most limit bytes are read, but the checks that choose and guard the read use the stream's
  // full size.
  const std::uint64_t bytes = std::min<std::uint64_t>(stream.size, limit);
  bool read = false;
  try {
    // Streams of at least miniCutoff_ bytes live in regular sectors; smaller ones must fit within
    // the root's mini stream.
    read = stream.size >= miniCutoff_ ? stream.size <= fileSize_ && readChain(stream.start, bytes, into)
                                      : stream.size <= rootSize_ && readMini(stream.start, bytes, into);
  } catch (const std::bad_alloc&) {
  }
  if (!read) into.clear();
  return read;
}

bool CompoundFile::loadMiniTable() {
  if (miniTableRead_) return true;
  std::vector<unsigned char> table;
  std::vector<std::uint32_t> chain;
  // The mini table's chain is read whole, in full sectors.
  if (!chainOf(miniTableStart_, sectors_, chain) || !readChain(miniTableStart_, chain.size() * sectorSize_, table)) {
    return false;
  }
  for (std::size_t at = 0; at + 4 <= table.size(); at += 4) miniTable_.push_back(le32(&table[at]));
  miniTableRead_ = true;
  return true;
}

namespace {

// Adds a run of bytes at offset, joined to the last extent where it goes straight on.
void extend(std::vector<CompoundFile::Extent>& extents, std::uint64_t offset, std::uint64_t length) {
  if (!extents.empty() && extents.back().offset + extents.back().length == offset) {
    extents.back().length += length;
  } else {
    extents.push_back({offset, length});
  }
}

}  // namespace

// A stream below the cut-off lives in the mini stream (the root entry's own chain), in
// sectors of 64 bytes chained through the mini allocation table.
bool CompoundFile::miniExtents(std::uint32_t start, std::uint64_t bytes, std::vector<Extent>& extents) {
  extents.clear();
  if (bytes == 0) return true;
  if (!loadMiniTable()) return false;
  std::vector<std::uint32_t> root;
  if (rootSize_ > fileSize_ || !chainOf(rootStart_, sectorsFor(rootSize_, sectorSize_), root)) return false;
  // Mini sector numbers must fall within both the root stream's size and the mini table's length,
  // which keeps miniTable_[sector] in range.
  const std::uint64_t miniSectors = std::min<std::uint64_t>(sectorsFor(rootSize_, kMiniSectorSize), miniTable_.size());
  std::vector<bool> seen(static_cast<std::size_t>(miniSectors));
  std::uint32_t sector = start;
  for (std::uint64_t at = 0; at < bytes; at += kMiniSectorSize) {
    if (sector >= miniSectors || seen[sector]) return false;
    seen[sector] = true;
    const std::uint64_t offset = std::uint64_t{sector} * kMiniSectorSize;
    const std::uint64_t size = std::min<std::uint64_t>(kMiniSectorSize, bytes - at);
    const std::size_t rootIndex = static_cast<std::size_t>(offset / sectorSize_);
    if (offset + size > rootSize_ || rootIndex >= root.size()) return false;
    // Example: with 512-byte sectors, mini sector 10 lies at offset 640 in the mini stream. That
    // is root sector index 1, 128 bytes in, at file offset (root[1] + 1) × 512 + 128.
    const std::uint64_t position = (std::uint64_t{root[rootIndex]} + 1) * sectorSize_ + offset % sectorSize_;
    if (position > fileSize_ || size > fileSize_ - position) return false;
    // Mini sectors that sit next to each other in the file merge into one extent, so readMini
    // reads them in one call.
    extend(extents, position, size);
    sector = miniTable_[sector];
  }
  return true;
}

bool CompoundFile::readMini(std::uint32_t start, std::uint64_t bytes, std::vector<unsigned char>& into) {
  std::vector<Extent> extents;
  if (!miniExtents(start, bytes, extents)) return false;
  into.resize(static_cast<std::size_t>(bytes));
  std::size_t at = 0;
  for (const Extent& extent : extents) {
    if (!readAt(extent.offset, &into[at], static_cast<std::size_t>(extent.length))) return false;
    at += static_cast<std::size_t>(extent.length);
  }
  return true;
}

// As readEntry checks a stream, without reading it: a stream in sectors of its own must end
// within the file, its last sector perhaps the file's last, partial one.
bool CompoundFile::extentsOf(const Stream& stream, std::vector<Extent>& extents) {
  extents.clear();
  if (stream.size < miniCutoff_) return stream.size <= rootSize_ && miniExtents(stream.start, stream.size, extents);
  const std::uint64_t count = sectorsFor(stream.size, sectorSize_);
  std::vector<std::uint32_t> chain;
  if (stream.size > fileSize_ || !chainOf(stream.start, count, chain) || chain.size() != count) return false;
  // Each sector gives at most sectorSize_ bytes and the last only what remains; adjacent sectors
  // merge through extend.
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const std::uint64_t position = (std::uint64_t{chain[i]} + 1) * sectorSize_;
    const std::uint64_t size = std::min<std::uint64_t>(sectorSize_, stream.size - std::uint64_t{i} * sectorSize_);
    if (position > fileSize_ || size > fileSize_ - position) return false;
    extend(extents, position, size);
  }
  return true;
}

bool CompoundFile::streamExtents(std::u16string_view name, std::vector<Extent>& extents) {
  extents.clear();
  const Stream* stream = sound_ ? find(name) : nullptr;
  bool found = false;
  try {
    found = stream && extentsOf(*stream, extents);
  } catch (const std::bad_alloc&) {
  }
  // On any failure extents comes back empty, never half filled.
  if (!found) extents.clear();
  return found;
}

}  // namespace xlconv
