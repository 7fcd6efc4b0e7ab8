#include "readers/file_integrity.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <set>
#include <string_view>
#include <vector>

#include "readers/compound_file.h"
#include "readers/file_path.h"
#include "readers/xlsx_results.h"
#include "readers/xml_scanner.h"
#include "readers/zip_package.h"

namespace xlconv {

namespace {

enum class Damage {
  CompoundStructure,  // the compound file's header, allocation tables or directory
  WorkbookStream,     // the Workbook (or Excel 5/95 Book) stream, which holds every cell
  SummaryStream,      // a document summary stream: title, author and such
  PackageDirectory,   // the ZIP package's central directory
  PartMissing,        // a part that holds cells or finds them, named but not in the package
  PartDamaged,        // such a part that does not inflate to its declared size and CRC-32
  PartCut,            // such a part whose XML breaks off before its root element ends
  PartPastBound,      // such a part larger than an engine reads
  PropertiesPart,     // a document properties part (docProps/), damaged or too large
  NulStart,           // no container and no text: the first bytes are all NUL
  Empty,              // no bytes at all
  DocumentType,       // a part that holds or finds cells declares a DTD
};

using Refusal = IntegrityVerdict::Refusal;

// The line between refusing a file and converting it with a warning, in one place: what
// loses cells is refused; what loses only the document's properties is warned about.
// "{}" stands for the stream's or the part's name.
struct Verdict {
  Damage damage;
  bool refused;
  const char* words;
  Refusal refusal = Refusal::Damaged;
};

const Verdict kVerdicts[] = {
    {Damage::CompoundStructure, true, "复合文档的文件头、分配表或目录已损坏"},
    {Damage::WorkbookStream, true,
     "存放单元格的 {} 流不完整：它的扇区链绕回了自己、指到了文件末尾之外，或短于记录的大小"},
    {Damage::SummaryStream, false, "文档摘要信息（{} 流）已损坏"},
    {Damage::PackageDirectory, true, "压缩包的目录已损坏：条目互相重叠、超出文件，或条目数前后不符"},
    {Damage::PartMissing, true, "缺少部件 {}"},
    {Damage::PartDamaged, true, "部件 {} 已损坏：解压出错，或解压后的长度、校验和与目录记录的不符"},
    {Damage::PartCut, true, "部件 {} 的 XML 不完整：在结尾之前断开了"},
    {Damage::PartPastBound, true, "部件 {} 解压后超过 2 GB，超出的部分读不进来"},
    {Damage::PropertiesPart, false, "文档属性（部件 {}）已损坏"},
    {Damage::NulStart, true, "文件开头全是空字节（0x00），没有工作簿的内容：多半是没有写完或被清零的文件"},
    {Damage::Empty, true, "文件是空的（0 字节）", Refusal::Empty},
    // Excel never writes one, and a package reader is to take one for an error: what
    // the engine would make of its entities (nested a billion deep, or naming a local
    // file) is not left to it.
    {Damage::DocumentType, true, "部件 {} 里有 <!DOCTYPE 声明", Refusal::DocumentType},
};

// LibreOffice reads a package part through a signed 32-bit position: nothing of a part past
// its first 2 GiB (a sheet whose rows lie past it comes out empty, in silence), so no part
// declared larger is handed to an engine. A part is inflated no further than its declared
// size, so the check costs no more than the part itself.
const std::uint64_t kMostPartBytes = std::uint64_t{1} << 31;
// Relationship parts are read whole to find the parts they name; real ones are a few KB.
const std::size_t kMostRelationshipsBytes = 16 * 1024 * 1024;
// The start read of a file that is no container: a file of zeros is told from it alone.
const std::size_t kStartBytes = 4096;

const unsigned char kCompoundSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
const unsigned char kZipSignature[4] = {'P', 'K', 3, 4};

const Verdict& verdictOf(Damage damage) {
  return *std::find_if(std::begin(kVerdicts), std::end(kVerdicts),
                       [&](const Verdict& v) { return v.damage == damage; });
}

std::string wordsOf(Damage damage, const std::string& what) {
  std::string words = verdictOf(damage).words;
  const std::size_t at = words.find("{}");
  if (at != std::string::npos) words.replace(at, 2, what);
  return words;
}

class Findings {
 public:
  /// Records damage to `what`; true when it refuses the file, which ends the checks.
  bool found(Damage damage, const std::string& what) {
    const Verdict& verdict = verdictOf(damage);
    const std::string words = wordsOf(damage, what);
    if (verdict.refused) {
      verdict_.refused = true;
      verdict_.refusal = verdict.refusal;
      verdict_.damage = words;
    } else if (!verdict_.refused) {
      verdict_.damage += (verdict_.damage.empty() ? "" : "、") + words;
    }
    return verdict.refused;
  }
  /// The sheets a package converts without: what damaged them, and their names.
  void lost(std::vector<std::string> sheets, const std::string& damage) {
    if (verdict_.refused) return;
    verdict_.lostSheets = std::move(sheets);
    verdict_.lostSheetsDamage = damage;
  }
  void zip64(bool zip64) { verdict_.zip64 = zip64; }
  const IntegrityVerdict& verdict() const { return verdict_; }

 private:
  IntegrityVerdict verdict_;
};

// ---- an .xls: the compound file ----

void checkCompoundFile(const std::string& path, Findings& findings) {
  CompoundFile file(path);
  if (!file.wholeTables()) {
    findings.found(Damage::CompoundStructure, "");
    return;
  }
  struct Stream {
    const char16_t* name;
    const char* shown;  // in words: without the control character some names start with
  };
  // The engines read Excel 97's stream where there is one, else Excel 5/95's.
  for (const Stream& book : {Stream{u"Workbook", "Workbook"}, Stream{u"Book", "Book"}}) {
    if (!file.hasStream(book.name)) continue;
    if (!file.wholeStream(book.name) && findings.found(Damage::WorkbookStream, book.shown)) return;
    break;
  }
  for (const Stream& summary : {Stream{u"\x05" u"SummaryInformation", "SummaryInformation"},
                                Stream{u"\x05" u"DocumentSummaryInformation", "DocumentSummaryInformation"}}) {
    if (file.hasStream(summary.name) && !file.wholeStream(summary.name)) {
      findings.found(Damage::SummaryStream, summary.shown);
    }
  }
}

// ---- an .xlsx: the ZIP package ----

std::string lowered(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

class PackageCheck {
 public:
  PackageCheck(ZipPackage& package, Findings& findings) : package_(package), findings_(findings) {}

  void run() {
    if (!package_.consistent()) {
      findings_.found(Damage::PackageDirectory, "");
      return;
    }
    // What finds the workbook: without them the engine finds no workbook in the package.
    if (!cells("[Content_Types].xml", false) || !cells("_rels/.rels", false)) return;
    const std::string rootRelationships = relationships("_rels/.rels");
    std::vector<std::string> workbooks = xlsxRelatedParts(rootRelationships, "/officeDocument", "");
    if (workbooks.empty() && package_.has("xl/workbook.xml")) workbooks.push_back("xl/workbook.xml");
    // A package that names no workbook (another kind of document, an .ods) is left to the
    // engine's own verdict.
    if (!workbooks.empty() && !workbook(workbooks.front())) return;

    std::vector<std::string> properties;
    for (const char* type : {"/core-properties", "/extended-properties", "/custom-properties"}) {
      for (std::string& part : xlsxRelatedParts(rootRelationships, type, "")) properties.push_back(std::move(part));
    }
    for (const std::string& name : package_.names()) {
      if (lowered(name).rfind("docprops/", 0) == 0) properties.push_back(name);
    }
    for (const std::string& part : properties) {
      if (firstTime(part) && !whole(part)) findings_.found(Damage::PropertiesPart, part);
    }
  }

 private:
  // The workbook part, its relationships, and the parts they name that hold cells.
  bool workbook(const std::string& part) {
    if (!cells(part, true, "workbook")) return false;
    const std::size_t slash = part.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : part.substr(0, slash);
    const std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
    const std::string relationshipsPart = (folder.empty() ? "" : folder + "/") + "_rels/" + file + ".rels";
    if (!cells(relationshipsPart, false)) return false;
    const std::string related = relationships(relationshipsPart);
    std::vector<std::string> sheets = xlsxRelatedParts(related, "/worksheet", folder);
    if (sheets.empty()) {
      // Without relationships that name them, the sheets by their usual names.
      const std::string usual = lowered(folder.empty() ? "worksheets/" : folder + "/worksheets/");
      for (const std::string& name : package_.names()) {
        const std::string low = lowered(name);
        if (low.rfind(usual, 0) == 0 && low.size() > 4 && low.compare(low.size() - 4, 4, ".xml") == 0) {
          sheets.push_back(name);
        }
      }
    }
    // The strings of every sheet, and the formats of every cell, which the engine would
    // drop whole for a DTD.
    for (const std::string& strings : xlsxRelatedParts(related, "/sharedStrings", folder)) {
      if (!cells(strings, true, "sst")) return false;
    }
    for (const std::string& styles : xlsxRelatedParts(related, "/styles", folder)) {
      if (firstTime(styles) && package_.declaredSize(styles).value_or(0) <= kMostPartBytes &&
          check(styles, false) == Read::Refused) {
        return false;
      }
    }
    return worksheets(part, related, sheets);
  }

  // Damage confined to some sheets' parts loses only their cells: the engine reads the
  // others (as Excel's repair keeps what it can read), and the copy is made without them.
  bool worksheets(const std::string& workbookPart, const std::string& related, const std::vector<std::string>& sheets) {
    struct Damaged {
      std::string part;
      Damage how;
    };
    std::vector<Damaged> damaged;
    std::size_t readable = 0;
    for (const std::string& sheet : sheets) {
      if (!firstTime(sheet)) continue;
      const Read read = check(sheet, true, "worksheet");
      if (read == Read::Refused) return false;
      if (read == Read::Damaged) damaged.push_back({sheet, Damage::PartDamaged});
      if (read == Read::Cut) damaged.push_back({sheet, Damage::PartCut});
      if (read == Read::Whole) ++readable;
    }
    if (damaged.empty()) return true;
    if (readable == 0) return !findings_.found(damaged.front().how, damaged.front().part);
    std::string workbookXml;
    package_.read(workbookPart, workbookXml, kMostRelationshipsBytes);
    const std::vector<XlsxSheet> named = xlsxSheets(workbookXml, related);
    std::vector<std::string> names;
    std::string words;
    for (const Damaged& part : damaged) {
      const auto sheet = std::find_if(named.begin(), named.end(), [&](const XlsxSheet& s) {
        return !s.name.empty() && lowered(s.part) == lowered(part.part);
      });
      names.push_back(sheet != named.end() ? sheet->name : part.part);
      words += (words.empty() ? "" : "、") + wordsOf(part.how, part.part);
    }
    findings_.lost(std::move(names), words);
    return true;
  }

  enum class Read {
    Whole,
    Damaged,  // does not inflate to its declared size and CRC-32
    Cut,      // inflates, but its XML breaks off before its root element `root` ends (the
              // engine keeps the cells or strings before the break, and loses the rest)
    Refused,  // what was found refuses the file
  };

  // A part that holds cells or leads to them, read through once.
  Read check(const std::string& part, bool named, std::string_view root = {}) {
    if (!package_.has(part)) return named && findings_.found(Damage::PartMissing, part) ? Read::Refused : Read::Whole;
    if (package_.declaredSize(part).value_or(0) > kMostPartBytes) {
      return findings_.found(Damage::PartPastBound, part) ? Read::Refused : Read::Whole;
    }
    xml::DocumentTypeScan scan;
    Tail tail;
    const bool whole = package_.whole(part, [&](const unsigned char* data, std::size_t size) {
      scan.feed(data, size);
      if (!root.empty()) tail.take(data, size);
    });
    if (scan.declared() && findings_.found(Damage::DocumentType, part)) return Read::Refused;
    if (!whole) return Read::Damaged;
    return root.empty() || endsRoot(tail.bytes, root) ? Read::Whole : Read::Cut;
  }

  // The last bytes of a part's content up to its last one that is not white space (one
  // space standing for any run of it before that), NULs (of UTF-16 text) left out.
  struct Tail {
    std::string bytes;
    bool space = false;  // white space after bytes, so far

    void take(const unsigned char* data, std::size_t size) {
      const std::size_t kKept = 1024;
      const auto blank = [](unsigned char c) { return c == 0 || xml::isSpace(static_cast<char>(c)); };
      std::size_t last = size;
      while (last > 0 && blank(data[last - 1])) --last;
      if (last == 0) {
        space = space || size > 0;
        return;
      }
      std::size_t from = last > kKept ? last - kKept : 0;
      if (space && from == 0) bytes += ' ';
      for (std::size_t i = from; i < last; ++i) {
        if (data[i] != 0) bytes += static_cast<char>(xml::isSpace(static_cast<char>(data[i])) ? ' ' : data[i]);
      }
      if (bytes.size() > kKept) bytes.erase(0, bytes.size() - kKept);
      space = last < size;
    }
  };

  // The root's end tag (</root>, </x:root>), an empty root (<root .../>), or a comment or
  // processing instruction after it (which the tail cannot see past) at the end; a last
  // tag longer than the tail is taken as whole.
  static bool endsRoot(std::string_view tail, std::string_view root) {
    if (xml::endsWith(tail, "-->") || xml::endsWith(tail, "?>")) return true;
    if (!xml::endsWith(tail, ">")) return false;
    const std::size_t open = tail.rfind('<');
    if (open == std::string_view::npos) return true;
    const bool closing = tail.substr(open, 2) == "</";
    if (!closing && !xml::endsWith(tail, "/>")) return false;
    std::size_t nameEnd = open + (closing ? 2 : 1);
    while (nameEnd < tail.size() && !xml::isSpace(tail[nameEnd]) && tail[nameEnd] != '/' && tail[nameEnd] != '>') {
      ++nameEnd;
    }
    const std::size_t nameStart = open + (closing ? 2 : 1);
    return xml::localName(tail.substr(nameStart, nameEnd - nameStart)) == root;
  }

  // Such a part that must be whole; false when it refuses the file.
  bool cells(const std::string& part, bool named, std::string_view root = {}) {
    if (!firstTime(part)) return true;
    switch (check(part, named, root)) {
      case Read::Whole:
        return true;
      case Read::Damaged:
        return !findings_.found(Damage::PartDamaged, part);
      case Read::Cut:
        return !findings_.found(Damage::PartCut, part);
      case Read::Refused:
        break;
    }
    return false;
  }

  bool whole(const std::string& part) {
    return package_.declaredSize(part).value_or(0) <= kMostPartBytes && package_.whole(part);
  }

  std::string relationships(const std::string& part) {
    std::string text;
    package_.read(part, text, kMostRelationshipsBytes);
    return text;
  }

  bool firstTime(const std::string& part) { return checked_.insert(lowered(part)).second; }

  ZipPackage& package_;
  Findings& findings_;
  std::set<std::string> checked_;  // lowered, as names in a package are compared
};

// ---- any other file ----

void checkStart(const std::string& path, const std::vector<unsigned char>& start, Findings& findings) {
  // Every engine opens 0 bytes as an empty workbook, and its copy would hold nothing.
  std::error_code error;
  if (start.empty() && std::filesystem::file_size(readerPath(path), error) == 0 && !error) {
    findings.found(Damage::Empty, "");
  } else if (!start.empty() && std::all_of(start.begin(), start.end(), [](unsigned char c) { return c == 0; })) {
    findings.found(Damage::NulStart, "");
  }
}

}  // namespace

IntegrityVerdict checkIntegrity(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(readerPath(path), error)) return {};
  std::vector<unsigned char> start(kStartBytes);
  {
    std::ifstream in(readerPath(path), std::ios::binary);
    if (!in) return {};
    in.read(reinterpret_cast<char*>(start.data()), static_cast<std::streamsize>(start.size()));
    start.resize(static_cast<std::size_t>(in.gcount()));
  }
  const auto startsWith = [&](const unsigned char* signature, std::size_t size) {
    return start.size() >= size && std::memcmp(start.data(), signature, size) == 0;
  };
  Findings findings;
  try {
    if (startsWith(kCompoundSignature, sizeof kCompoundSignature)) {
      checkCompoundFile(path, findings);
    } else if (startsWith(kZipSignature, sizeof kZipSignature)) {
      ZipPackage package(path);
      PackageCheck(package, findings).run();
      findings.zip64(package.zip64());
    } else {
      checkStart(path, start, findings);
    }
  } catch (const std::bad_alloc&) {
    // A file too large for the checks' memory is left to the engine.
  }
  return findings.verdict();
}

}  // namespace xlconv
