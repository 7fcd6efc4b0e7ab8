/*
 * Counts the pictures a workbook keeps in a cell images part, and spots formulas that show one.
 * cellImagesOfStream gets a ZIP package's bytes. readCellImagesPart finds the package's end record
 * and walks the central directory to the first entry whose name ends in cellimages.xml, in any
 * case; it then copies or inflates that entry's data, up to a limit. cellImagesOf counts the
 * cellImage start tags, and callsDispimg works on formula text alone.
 */
#include "readers/cell_images.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

#include "readers/xml_scanner.h"

namespace xlconv {

namespace {

// Little-endian number of size bytes (1 to 4) starting at at. Nothing here checks bounds, so
// callers must keep at + size within bytes.
std::uint32_t le(const std::vector<unsigned char>& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

// Case-insensitive suffix test, so xl/cellImages.xml matches cellimages.xml.
bool endsWithNoCase(std::string_view text, std::string_view end) {
  return text.size() >= end.size() &&
         std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

// The deflated (or stored) bytes of data, at most limit of them; false past it or where the
// stream is damaged.
bool inflated(const unsigned char* data, std::size_t size, int method, std::size_t limit, std::string& into) {
  if (method == 0) {
    if (size > limit) return false;
    into.assign(reinterpret_cast<const char*>(data), size);
    return true;
  }
  if (method != 8) return false;
  z_stream stream{};
  // Negative window bits make zlib read raw deflate data with no zlib header, which is how ZIP
  // entries hold it.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
  stream.next_in = const_cast<unsigned char*>(data);
  stream.avail_in = static_cast<uInt>(std::min<std::size_t>(size, UINT32_MAX));
  char chunk[16384];
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<unsigned char*>(chunk);
    stream.avail_out = sizeof chunk;
    status = inflate(&stream, Z_NO_FLUSH);
    into.append(chunk, sizeof chunk - stream.avail_out);
    // Output past the limit ends the loop as an error, and so do inflate's own errors. Only
    // Z_STREAM_END counts as success, so with limit 100 the first 16 KB chunk of a larger part
    // already fails.
    if (into.size() > limit) status = Z_BUF_ERROR;
  }
  inflateEnd(&stream);
  return status == Z_STREAM_END;
}

// The cell images part of a ZIP package in memory, found through its central directory.
bool readCellImagesPart(const std::vector<unsigned char>& zip, std::size_t limit, std::string& into) {
  const std::size_t endRecord = 22;
  if (zip.size() < endRecord) return false;
  // The end record, behind a comment of up to 65,535 bytes.
  std::size_t end = zip.size() - endRecord;
  // The end record is the last 22 bytes before a comment of at most 65,535 bytes, so the backward
  // search stops at earliest.
  const std::size_t earliest = zip.size() > endRecord + 0xFFFF ? zip.size() - endRecord - 0xFFFF : 0;
  while (le(zip, end, 4) != 0x06054b50) {
    if (end == earliest) return false;
    --end;
  }
  // The entry count and the central directory's offset come from the end record.
  const std::size_t entries = le(zip, end + 10, 2);
  std::size_t at = le(zip, end + 16, 4);
  for (std::size_t i = 0; i < entries; ++i) {
    if (at + 46 > zip.size() || le(zip, at, 4) != 0x02014b50) return false;
    const std::size_t nameSize = le(zip, at + 28, 2);
    // Each central record is 46 fixed bytes plus its name, extra field and comment, whose lengths
    // it holds.
    const std::size_t next = at + 46 + nameSize + le(zip, at + 30, 2) + le(zip, at + 32, 2);
    if (at + 46 + nameSize > zip.size()) return false;
    const std::string_view name(reinterpret_cast<const char*>(zip.data() + at + 46), nameSize);
    if (endsWithNoCase(name, "cellimages.xml")) {
      const int method = static_cast<int>(le(zip, at + 10, 2));
      const std::size_t packed = le(zip, at + 20, 4);
      const std::size_t local = le(zip, at + 42, 4);
      // The data starts after the local header's 30 bytes and its own name and extra lengths,
      // which may differ from the central record's.
      if (local + 30 > zip.size() || le(zip, local, 4) != 0x04034b50) return false;
      const std::size_t data = local + 30 + le(zip, local + 26, 2) + le(zip, local + 28, 2);
      // The size is checked by subtraction, so a huge packed size cannot wrap past the check.
      if (data > zip.size() || packed > zip.size() - data) return false;
      // Only the first matching entry is read; if it fails, no later entry is tried.
      return inflated(zip.data() + data, packed, method, limit, into);
    }
    at = next;
  }
  return false;
}

}  // namespace

std::size_t cellImagesOf(std::string_view cellImagesXml) {
  xml::Scanner scanner(cellImagesXml);
  std::size_t count = 0;
  for (xml::Markup m = scanner.next(); m.kind != xml::Markup::Kind::Done; m = scanner.next()) {
    if (m.kind == xml::Markup::Kind::Start && m.name == "cellImage") ++count;
  }
  return count;
}

bool callsDispimg(std::string_view formula) {
  static const std::string_view name = "DISPIMG(";
  // Each D or d starts a candidate. The eight characters from there, uppercased, must be exactly
  // DISPIMG(, so a DISPIMG not followed by a parenthesis, as in "DISPIMG"&A1, does not count.
  for (std::size_t at = formula.find_first_of("Dd"); at != std::string_view::npos;
       at = formula.find_first_of("Dd", at + 1)) {
    const std::string_view rest = formula.substr(at, name.size());
    const bool same = rest.size() == name.size() && std::equal(rest.begin(), rest.end(), name.begin(), [](char a, char b) {
                        return std::toupper(static_cast<unsigned char>(a)) == b;
                      });
    // Not the end of a longer name ("MYDISPIMG("); "_xlfn.DISPIMG(" is the function itself.
    const char before = at == 0 ? ' ' : formula[at - 1];
    if (same && !std::isalnum(static_cast<unsigned char>(before)) && before != '_') return true;
  }
  return false;
}

std::optional<std::size_t> cellImagesOfStream(const std::vector<unsigned char>& stream, std::size_t limit) {
  std::string part;
  if (!readCellImagesPart(stream, limit, part)) return std::nullopt;
  return cellImagesOf(part);
}

}  // namespace xlconv
