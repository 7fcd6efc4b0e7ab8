#include "engine/cached_results.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>
#include <optional>

#include "engine/compound_file.h"

namespace xlconv {

namespace {

const std::uint16_t kBof = 0x0809;
const std::uint16_t kEof = 0x000A;
const std::uint16_t kCodePage = 0x0042;
const std::uint16_t kFilePass = 0x002F;
const std::uint16_t kBoundSheet = 0x0085;
const std::uint16_t kFormula = 0x0006;
const std::uint16_t kString = 0x0207;
const std::uint16_t kContinue = 0x003C;
const std::uint16_t kBiff8 = 0x0600;
const std::uint16_t kBiff5 = 0x0500;
const std::size_t kFormulaFixed = 20;  // row, column, format, result, flags, cache field

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(le16(p)) | static_cast<std::uint32_t>(le16(p + 2)) << 16;
}

// Records that end a text-result FORMULA's wait for its STRING: those of other cells.
bool isCell(std::uint16_t type) {
  switch (type) {
    case 0x0006:  // FORMULA
    case 0x00BD:  // MULRK
    case 0x00BE:  // MULBLANK
    case 0x00D6:  // RSTRING
    case 0x00FD:  // LABELSST
    case 0x0201:  // BLANK
    case 0x0203:  // NUMBER
    case 0x0204:  // LABEL
    case 0x0205:  // BOOLERR
    case 0x027E:  // RK
      return true;
    default:
      return false;
  }
}

struct Record {
  std::uint16_t type = 0;
  const unsigned char* data = nullptr;
  std::size_t size = 0;
};

// The records from an offset of the stream, up to its end or to one whose length runs past it.
class Records {
 public:
  Records(const std::vector<unsigned char>& stream, std::size_t at) : stream_(stream), at_(at) {}

  bool next(Record& record) {
    if (at_ > stream_.size() || stream_.size() - at_ < 4) return false;
    const unsigned char* head = &stream_[at_];
    const std::size_t size = le16(head + 2);
    if (stream_.size() - at_ - 4 < size) return false;
    record = {le16(head), head + 4, size};
    at_ += 4 + size;
    return true;
  }

  /// Just after the last record read.
  std::size_t position() const { return at_; }

 private:
  const std::vector<unsigned char>& stream_;
  std::size_t at_;
};

// BIFF8 text: a 16-bit count and a flags byte (bit 0: UTF-16, else 8-bit characters);
// characters past the record's end go on in CONTINUE records, each with a flags byte of
// its own.
bool readUnicodeString(Records& records, Record record, std::u16string& text) {
  if (record.size < 3) return false;
  const std::size_t count = le16(record.data);
  unsigned char flags = record.data[2];
  std::size_t at = 3;
  text.clear();
  for (;;) {
    const std::size_t width = flags & 1 ? 2 : 1;
    for (; text.size() < count && record.size - at >= width; at += width) {
      text += width == 2 ? static_cast<char16_t>(le16(record.data + at)) : static_cast<char16_t>(record.data[at]);
    }
    if (text.size() == count) return true;
    if (!records.next(record) || record.type != kContinue || record.size < 1) return false;
    flags = record.data[0];
    at = 1;
  }
}

// BIFF5 text: a 16-bit length and the bytes, in the workbook's code page.
bool readByteString(Record record, std::string& text) {
  if (record.size < 2 || record.size - 2 < le16(record.data)) return false;
  text.assign(reinterpret_cast<const char*>(record.data + 2), le16(record.data));
  return true;
}

double doubleOf(const unsigned char* p) {
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = bits << 8 | p[i];
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

enum class Formula { Done, AwaitsString, Skip };

// The result a FORMULA record holds: a double, or a marked kind in its first bytes.
Formula readFormula(const Record& record, CachedCell& cell) {
  cell.row = le16(record.data);
  cell.column = le16(record.data + 2);
  const unsigned char* result = record.data + 6;
  CachedResult& out = cell.result;
  if (le16(result + 6) != 0xFFFF) {
    out.kind = CachedResult::Kind::Number;
    out.number = doubleOf(result);
    return Formula::Done;
  }
  switch (result[0]) {
    case 0:
      out.kind = CachedResult::Kind::Text;
      return Formula::AwaitsString;
    case 1:
      out.kind = CachedResult::Kind::Logical;
      out.number = result[2] ? 1 : 0;
      return Formula::Done;
    case 2:
      out.kind = CachedResult::Kind::Error;
      out.error = result[2];
      return Formula::Done;
    case 3:
      out.kind = CachedResult::Kind::Text;
      return Formula::Done;
    default:
      return Formula::Skip;
  }
}

// The formula cells of the sheet whose BOF is at `at`; returns where its reading ended.
std::size_t readSheet(const std::vector<unsigned char>& stream, std::size_t at, bool biff8, CachedSheet& sheet) {
  Records records(stream, at);
  Record record;
  if (!records.next(record) || record.type != kBof) return records.position();
  int depth = 1;  // a chart embedded in the sheet nests a substream of its own
  std::optional<CachedCell> awaiting;
  while (records.next(record)) {
    if (record.type == kBof) {
      ++depth;
    } else if (record.type == kEof) {
      if (--depth == 0) break;
    } else if (depth > 1) {
      continue;
    } else if (isCell(record.type)) {
      awaiting.reset();
      if (record.type != kFormula) continue;
      if (record.size < kFormulaFixed) break;
      CachedCell cell;
      const Formula formula = readFormula(record, cell);
      if (formula == Formula::Done) sheet.cells.push_back(cell);
      if (formula == Formula::AwaitsString) awaiting = cell;
    } else if (record.type == kString && awaiting) {
      CachedResult& result = awaiting->result;
      if (biff8 ? !readUnicodeString(records, record, result.text) : !readByteString(record, result.narrowText)) break;
      sheet.cells.push_back(*awaiting);
      awaiting.reset();
    }
  }
  return records.position();
}

struct Listed {
  std::uint32_t offset = 0;
  CachedSheet sheet;
};

// A BOUNDSHEET record: where the sheet's BOF is, its type, its name; false when damaged.
bool readBoundSheet(const Record& record, bool biff8, std::vector<Listed>& worksheets) {
  if (record.size < 7) return false;
  Listed listed;
  listed.offset = le32(record.data);
  const bool worksheet = record.data[5] == 0;
  const std::size_t count = record.data[6];
  if (biff8) {
    if (record.size < 8) return false;
    const std::size_t width = record.data[7] & 1 ? 2 : 1;
    if (record.size - 8 < count * width) return false;
    for (std::size_t i = 0; i < count; ++i) {
      const unsigned char* c = record.data + 8 + i * width;
      listed.sheet.name += width == 2 ? static_cast<char16_t>(le16(c)) : static_cast<char16_t>(*c);
    }
  } else {
    if (record.size - 7 < count) return false;
    listed.sheet.narrowName.assign(reinterpret_cast<const char*>(record.data + 7), count);
  }
  if (worksheet) worksheets.push_back(std::move(listed));
  return true;
}

CachedResults parse(const std::vector<unsigned char>& stream) {
  CachedResults results;
  Records records(stream, 0);
  Record record;
  if (!records.next(record) || record.type != kBof || record.size < 2) return results;
  const std::uint16_t version = le16(record.data);
  if (version != kBiff8 && version != kBiff5) return results;
  results.biff8 = version == kBiff8;

  std::vector<Listed> worksheets;
  while (records.next(record) && record.type != kEof) {
    if (record.type == kFilePass) return {};
    if (record.type == kCodePage && record.size >= 2) results.codePage = le16(record.data);
    if (record.type == kBoundSheet && !readBoundSheet(record, results.biff8, worksheets)) break;
  }

  // Each sheet's records are read once: a substream that starts inside the globals or
  // inside one read before is damage, and reading it again would only repeat work.
  std::vector<std::size_t> byOffset(worksheets.size());
  std::iota(byOffset.begin(), byOffset.end(), std::size_t{0});
  std::stable_sort(byOffset.begin(), byOffset.end(),
                   [&](std::size_t a, std::size_t b) { return worksheets[a].offset < worksheets[b].offset; });
  std::size_t readUpTo = records.position();
  for (const std::size_t index : byOffset) {
    Listed& listed = worksheets[index];
    if (listed.offset < readUpTo) continue;
    readUpTo = readSheet(stream, listed.offset, results.biff8, listed.sheet);
  }
  for (Listed& listed : worksheets) results.sheets.push_back(std::move(listed.sheet));
  return results;
}

}  // namespace

CachedResults parseCachedResults(const std::vector<unsigned char>& stream) {
  // The results take memory in proportion to the stream, which a 32-bit process may lack.
  try {
    return parse(stream);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

CachedResults readCachedResults(const std::string& path) {
  CompoundFile file(path);
  std::vector<unsigned char> stream;
  const std::u16string name = file.hasStream(u"Workbook") ? u"Workbook" : u"Book";
  if (!file.readStream(name, stream)) return {};
  return parseCachedResults(stream);
}

}  // namespace xlconv
