#include "readers/relative_links.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "readers/biff_records.h"
#include "readers/compound_file.h"
#include "readers/file_facts.h"
#include "readers/xml_scanner.h"
#include "readers/zip_package.h"

namespace xlconv {

namespace {

using namespace biff;

// As much of a stream or part as the scan of losses reads: a workbook cut there is not
// read through, which tells nothing.
const std::size_t kReadLimit = std::size_t{256} << 20;

const std::uint16_t kExternSheet = 0x0017;
const std::uint16_t kSupBook = 0x01AE;
const std::uint16_t kHLink = 0x01B8;
// SUPBOOK's marks in place of a path's length.
const std::uint16_t kSelfReference = 0x0401, kAddIns = 0x3A01;

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isSchemeCharacter(char c) { return isLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

// Whether a target, as text, is a path from the workbook's own folder: not a URL (a scheme
// of two characters or more, so that "C:" stays a drive), nor a path from a root ("/",
// "\", a server's "\\"), nor a drive's ("C:\", "C:/"). An empty target or one that starts
// with '#' is a place in the workbook itself.
bool relativeTarget(std::string_view target) {
  if (target.empty() || target[0] == '#' || target[0] == '/' || target[0] == '\\') return false;
  if (target.size() >= 3 && isLetter(target[0]) && target[1] == ':' && (target[2] == '/' || target[2] == '\\')) {
    return false;
  }
  const std::size_t colon = target.find(':');
  const bool url = colon != std::string_view::npos && colon >= 2 && isLetter(target[0]) &&
                   std::all_of(target.begin(), target.begin() + static_cast<std::ptrdiff_t>(colon), isSchemeCharacter);
  return !url;
}

// A path to another workbook as SUPBOOK and BIFF5's EXTERNSHEET hold it. 0x01 first marks
// it encoded, and a code after it may say where it starts: 0x01 a drive's letter (or '@'
// and a server), 0x02 the root of the workbook's own drive, 0x05 a URL; or 0x04 a folder
// up, 0x06 to 0x08 Excel's startup and library folders, which the engine reads as names
// in the workbook's folder. 0x03 separates folders, so a path that starts with it starts
// at a root (two: a server's). Not encoded, it names the workbook itself (NUL, 0x02 to
// 0x04, a space, ':'), a DDE or OLE source (server, 0x03, topic) or is a plain path.
bool relativeVirtualPath(std::u16string_view path) {
  if (path.empty()) return false;
  if (path[0] != 0x01) {
    const bool dde = path.find(u'\x03') != std::u16string_view::npos;
    return !(path[0] <= 0x04 || path == u" " || path == u":" || dde) && relativeTarget(xml::utf8(path));
  }
  path.remove_prefix(1);
  if (path.empty()) return false;
  switch (path[0]) {
    case 0x01:
    case 0x02:
    case 0x05:
      return false;
    case 0x04:
    case 0x06:
    case 0x07:
    case 0x08:
      return true;
    default:
      break;
  }
  std::string plain = xml::utf8(path);
  std::replace(plain.begin(), plain.end(), '\x03', '\\');
  return relativeTarget(plain);
}

// SUPBOOK: the other workbook's count of sheets, its path's length and flags (as BIFF8
// text), the path and the sheets' names; a record of 4 bytes is the workbook's own or
// its add-ins'.
bool relativeSupBook(Records& records, const Record& record) {
  if (record.size < 4) return true;
  const std::uint16_t length = le16(record.data + 2);
  if (record.size == 4 || length == kSelfReference || length == kAddIns) return false;
  std::u16string path;
  return !readUnicodeString(records, Record{record.type, record.data + 2, record.size - 2}, path) ||
         relativeVirtualPath(path);
}

// BIFF5's EXTERNSHEET: a byte's count of characters in the code page, then the path.
bool relativeExternSheet(const Record& record) {
  if (record.size < 1 || record.size - 1 < record.data[0]) return true;
  return relativeVirtualPath(std::u16string(record.data + 1, record.data + 1 + record.data[0]));
}

// A record's fields in order; a read past its end fails.
class Fields {
 public:
  explicit Fields(const Record& record) : at_(record.data), left_(record.size) {}

  const unsigned char* take(std::size_t size) {
    if (size > left_) return nullptr;
    const unsigned char* taken = at_;
    at_ += size;
    left_ -= size;
    return taken;
  }
  bool number(std::uint16_t& value) {
    const unsigned char* bytes = take(2);
    if (bytes) value = le16(bytes);
    return bytes != nullptr;
  }
  bool number(std::uint32_t& value) {
    const unsigned char* bytes = take(4);
    if (bytes) value = le32(bytes);
    return bytes != nullptr;
  }

 private:
  const unsigned char* at_;
  std::size_t left_;
};

// UTF-16 up to its first NUL or the end of its bytes.
std::u16string utf16Until(const unsigned char* bytes, std::size_t size) {
  std::u16string text;
  for (std::size_t at = 0; at + 2 <= size && le16(bytes + at) != 0; at += 2) {
    text += static_cast<char16_t>(le16(bytes + at));
  }
  return text;
}

// A hyperlink's string: its length in characters, its NUL included, then UTF-16.
bool readLinkString(Fields& fields, std::u16string& text) {
  std::uint32_t length = 0;
  const bool counted = fields.number(length) && length <= 0x7FFFFFFF;
  const unsigned char* bytes = counted ? fields.take(2 * std::size_t{length}) : nullptr;
  if (bytes) text = utf16Until(bytes, 2 * std::size_t{length});
  return bytes != nullptr;
}

const unsigned char kUrlMoniker[16] = {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                       0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
const unsigned char kFileMoniker[16] = {0x03, 0x03, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
// The hyperlink's flags: what follows them.
const std::uint32_t kHasMoniker = 0x01, kHasDisplayName = 0x10, kHasFrameName = 0x80, kMonikerSavedAsString = 0x100;

// HLINK: the cells, the class of the standard link, then the hyperlink: a version, flags,
// the optional strings and its moniker. A URL moniker holds its URL; a file moniker a
// count of folders up and a path in the code page. The engine reads the path itself,
// whatever the flags say of it. Any other moniker, or one cut short, cannot be told.
bool relativeHyperlink(const Record& record) {
  Fields fields(record);
  std::uint32_t version = 0, flags = 0;
  if (!fields.take(8 + 16) || !fields.number(version) || !fields.number(flags)) return true;
  if (!(flags & kHasMoniker)) return false;  // a place in the workbook
  std::u16string text;
  if ((flags & kHasDisplayName) && !readLinkString(fields, text)) return true;
  if ((flags & kHasFrameName) && !readLinkString(fields, text)) return true;
  if (flags & kMonikerSavedAsString) return !readLinkString(fields, text) || relativeTarget(xml::utf8(text));
  const unsigned char* kind = fields.take(16);
  if (kind && std::equal(kind, kind + 16, kUrlMoniker)) {
    std::uint32_t size = 0;
    const unsigned char* url = fields.number(size) ? fields.take(size) : nullptr;
    return !url || relativeTarget(xml::utf8(utf16Until(url, size)));
  }
  if (kind && std::equal(kind, kind + 16, kFileMoniker)) {
    std::uint16_t up = 0;
    std::uint32_t size = 0;
    const unsigned char* path = fields.number(up) && fields.number(size) ? fields.take(size) : nullptr;
    if (!path) return true;
    const auto ansi = reinterpret_cast<const char*>(path);
    const auto length = static_cast<std::size_t>(std::find(ansi, ansi + size, '\0') - ansi);
    return up > 0 || relativeTarget(std::string_view(ansi, length));
  }
  return true;
}

// A sheet's substream, from its BOF to the EOF that closes it (charts inside it have their
// own); one that does not start with a BOF or has no end cannot be told.
bool sheetMayHoldRelativeLinks(const std::vector<unsigned char>& stream, std::size_t at) {
  Records records(stream, at);
  Record record;
  if (!records.next(record) || record.type != kBof) return true;
  for (int depth = 1; records.next(record);) {
    if (record.type == kBof) ++depth;
    if (record.type == kEof && --depth == 0) return false;
    if (record.type == kHLink && relativeHyperlink(record)) return true;
  }
  return true;
}

// A relationship counts where it leaves the package (TargetMode="External") or its type
// names an external workbook's path (externalLinkPath, and Excel's xlExternalLinkPath/...).
bool relativeTargetIn(std::string_view attributes, std::string& scratch) {
  const auto target = xml::attribute(attributes, "Target");
  const auto mode = xml::attribute(attributes, "TargetMode");
  const auto type = xml::attribute(attributes, "Type");
  const bool external = (mode && xml::attributeText(*mode, scratch) == "External") ||
                        (type && xml::attributeText(*type, scratch).find("xternalLinkPath") != std::string_view::npos);
  return external && target && relativeTarget(xml::attributeText(*target, scratch));
}

bool endsWithNoCase(std::string_view text, std::string_view end) {
  return text.size() >= end.size() &&
         std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()), [](char a, char b) {
           return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
         });
}

}  // namespace

bool packageMayHoldRelativeFileLinks(const std::vector<std::string>& names, const PartReader& read) {
  bool packageRelationships = false;
  std::string text, scratch;
  for (const std::string& name : names) {
    if (!endsWithNoCase(name, ".rels")) continue;
    if (name.size() == 11 && endsWithNoCase(name, "_rels/.rels")) packageRelationships = true;
    if (!read(name, text)) return true;
    xml::Scanner scanner(text);
    for (xml::Markup markup = scanner.next(); markup.kind != xml::Markup::Kind::Done; markup = scanner.next()) {
      if (markup.kind == xml::Markup::Kind::Start && markup.name == "Relationship" &&
          relativeTargetIn(markup.attributes, scratch)) {
        return true;
      }
    }
  }
  // Without the package's own relationships it is no workbook the engine reads as one.
  return !packageRelationships;
}

bool workbookStreamMayHoldRelativeFileLinks(const std::vector<unsigned char>& stream) {
  Records records(stream, 0);
  Record record;
  if (!records.next(record) || record.type != kBof || record.size < 2) return true;
  const std::uint16_t version = le16(record.data);
  if (version != kBiff8 && version != kBiff5) return true;
  const bool biff8 = version == kBiff8;
  std::vector<std::uint32_t> sheets;
  bool ended = false;
  while (!ended && records.next(record)) {
    if (record.type == kEof) ended = true;
    if (record.type == kFilePass) return true;
    if (record.type == kBoundSheet) {
      BoundSheet sheet;
      if (!readBoundSheet(record, biff8, sheet)) return true;
      sheets.push_back(sheet.offset);
    }
    if (biff8 && record.type == kSupBook && relativeSupBook(records, record)) return true;
    if (!biff8 && record.type == kExternSheet && relativeExternSheet(record)) return true;
  }
  if (!ended) return true;
  const std::size_t globalsEnd = records.position();
  // A sheet said to start inside the globals is damage.
  return std::any_of(sheets.begin(), sheets.end(), [&](std::uint32_t offset) {
    return offset < globalsEnd || sheetMayHoldRelativeLinks(stream, offset);
  });
}

bool mayHoldRelativeFileLinks(const std::string& path) {
  try {
    const FileFacts facts = readFileFacts(path);
    if (facts.encrypted || facts.rightsManaged) return true;
    if (facts.container == Container::Zip) {
      ZipPackage package(path);
      return !package.sound() ||
             packageMayHoldRelativeFileLinks(package.names(), [&](const std::string& part, std::string& text) {
               return package.read(part, text, kReadLimit);
             });
    }
    if (facts.container == Container::Compound) {
      CompoundFile file(path);
      std::vector<unsigned char> stream;
      const std::u16string_view name = file.hasStream(u"Workbook") ? u"Workbook" : u"Book";
      return !file.sound() || !file.readStream(name, stream, kReadLimit) ||
             workbookStreamMayHoldRelativeFileLinks(stream);
    }
  } catch (const std::exception&) {  // memory, or a name the system cannot take
  }
  return true;
}

}  // namespace xlconv
