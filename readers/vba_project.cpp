#include "readers/vba_project.h"

#include <algorithm>
#include <new>
#include <utility>

#include "readers/compound_file.h"

namespace xlconv {

namespace {

const std::size_t kChunk = 4096;  // the decompressed size of every chunk but the last
const std::size_t kDirRead = std::size_t{16} << 20;
const std::size_t kDirText = std::size_t{16} << 20;
const std::size_t kSourceText = std::size_t{16} << 20;
const std::size_t kMostModules = 10000;
// A container whose every chunk but the last decompresses to a whole chunk, as a writer
// lays it out, needs no more than this for kSourceText bytes: the signature byte and a
// chunk of at most 4098 bytes for every 4096 of text.
const std::uint64_t kSourceRead = 1 + std::uint64_t{4098} * (kSourceText / kChunk);
// The module streams together: entries of a hostile file can share their sectors, so that
// 10,000 modules would each read the same 16 MB.
const std::uint64_t kProjectRead = std::uint64_t{64} << 20;

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// The dir stream's records, each an Id and a 32-bit size; the reads fail at the end.
class Records {
 public:
  explicit Records(std::string_view data) : data_(data) {}
  bool u16(std::uint16_t& value) {
    std::string_view bytes;
    if (!take(2, bytes)) return false;
    value = le16(reinterpret_cast<const unsigned char*>(bytes.data()));
    return true;
  }
  bool u32(std::uint32_t& value) {
    std::uint16_t low = 0, high = 0;
    if (!u16(low) || !u16(high)) return false;
    value = static_cast<std::uint32_t>(low) | static_cast<std::uint32_t>(high) << 16;
    return true;
  }
  bool take(std::uint64_t size, std::string_view& bytes) {
    if (size > data_.size() - at_) return false;
    bytes = data_.substr(at_, static_cast<std::size_t>(size));
    at_ += static_cast<std::size_t>(size);
    return true;
  }
  bool skip(std::uint64_t size) {
    std::string_view ignored;
    return take(size, ignored);
  }
  // A 32-bit size, then that many bytes.
  bool sized(std::string_view& bytes) {
    std::uint32_t size = 0;
    return u32(size) && take(size, bytes);
  }

 private:
  std::string_view data_;
  std::size_t at_ = 0;
};

std::u16string fromUtf16(std::string_view bytes) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text += static_cast<char16_t>(le16(reinterpret_cast<const unsigned char*>(&bytes[i])));
  }
  return text;
}

// Stream names are ASCII in practice; a dir without the Unicode one is taken byte by byte.
std::u16string widened(std::string_view bytes) {
  std::u16string text;
  for (const char c : bytes) text += static_cast<char16_t>(static_cast<unsigned char>(c));
  return text;
}

// Record Ids of the dir stream.
enum : std::uint16_t {
  kProjectVersion = 0x0009,
  kReferenceRegistered = 0x000D,
  kReferenceProject = 0x000E,
  kProjectModules = 0x000F,
  kTerminator = 0x0010,
  kModuleName = 0x0019,
  kModuleStreamName = 0x001A,
  kModuleTerminator = 0x002B,
  kReferenceControl = 0x002F,
  kReferenceControlExtended = 0x0030,
  kModuleOffset = 0x0031,
  kModuleStreamNameUnicode = 0x0032,
  kModuleNameUnicode = 0x0047,
};

// The body of the record whose Id and size field were just read. Most records are as long
// as their size field says; a few hold sizes of their own that decide where they end, and
// their size field is not to be believed.
bool body(Records& records, std::uint16_t id, std::uint32_t size, std::string_view& bytes) {
  std::string_view field;
  switch (id) {
    case kProjectVersion:  // the size field says 4, yet a 4-byte and a 2-byte version follow
      return records.take(6, bytes);
    case kReferenceRegistered:  // a library id, then 6 reserved bytes
    case kReferenceControl:     // its first half: likewise
      return records.sized(field) && records.skip(6);
    case kReferenceProject:  // an absolute and a relative library id, then the version
      return records.sized(field) && records.sized(field) && records.skip(6);
    case kReferenceControlExtended:  // a library id, 6 reserved bytes, a type library's GUID, a cookie
      return records.sized(field) && records.skip(6 + 16 + 4);
    default:
      return records.take(size, bytes);
  }
}

// Records the parser reads as a number: a wrong size is a damaged dir.
bool number(std::string_view bytes, std::size_t size, std::uint32_t& value) {
  if (bytes.size() != size) return false;
  Records records(bytes);
  if (size == 4) return records.u32(value);
  std::uint16_t shorter = 0;
  const bool read = records.u16(shorter);
  value = shorter;
  return read;
}

// Logical lines of VBA source, physical lines joined where one ends in " _".
class LogicalLines {
 public:
  explicit LogicalLines(std::string_view source) : source_(source) {}
  bool next(std::string& line) {
    line.clear();
    if (at_ >= source_.size()) return false;
    while (at_ < source_.size()) {
      std::size_t end = at_;
      while (end < source_.size() && source_[end] != '\r' && source_[end] != '\n') ++end;
      std::string_view physical = source_.substr(at_, end - at_);
      at_ = end;
      if (at_ < source_.size() && source_[at_] == '\r') ++at_;
      if (at_ < source_.size() && source_[at_] == '\n') ++at_;
      while (!physical.empty() && blank(physical.back())) physical.remove_suffix(1);
      const bool continued =
          !physical.empty() && physical.back() == '_' && (physical.size() == 1 || blank(physical[physical.size() - 2]));
      if (!continued) {
        line += physical;
        return true;
      }
      physical.remove_suffix(1);
      line += physical;
      line += ' ';
    }
    return true;
  }
  static bool blank(char c) { return c == ' ' || c == '\t'; }

 private:
  std::string_view source_;
  std::size_t at_ = 0;
};

bool wordChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u >= 0x80;
}

bool sameWord(std::string_view word, std::string_view keyword) {
  return word.size() == keyword.size() && std::equal(word.begin(), word.end(), keyword.begin(), [](char a, char b) {
           const char lower = a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a;
           return lower == b;
         });
}

// The statement's words from its start, one at a time.
class Words {
 public:
  explicit Words(std::string_view statement) : text_(statement) {}
  std::string_view next() {
    while (at_ < text_.size() && LogicalLines::blank(text_[at_])) ++at_;
    const std::size_t start = at_;
    while (at_ < text_.size() && wordChar(text_[at_])) ++at_;
    return text_.substr(start, at_ - start);
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

bool declaresProcedure(std::string_view statement) {
  Words words(statement);
  std::string_view word = words.next();
  while (sameWord(word, "public") || sameWord(word, "private") || sameWord(word, "friend") ||
         sameWord(word, "static")) {
    word = words.next();
  }
  if (sameWord(word, "property")) {
    word = words.next();
    return sameWord(word, "get") || sameWord(word, "let") || sameWord(word, "set");
  }
  return sameWord(word, "sub") || sameWord(word, "function");
}

bool remarks(std::string_view statement) {
  Words words(statement);
  return sameWord(words.next(), "rem");
}

std::size_t proceduresIn(std::string_view line) {
  std::size_t count = 0;
  for (std::size_t start = 0;;) {
    // Rem makes the rest of the line a comment once it starts a statement.
    if (remarks(line.substr(start))) return count;
    // A statement ends at ':', a comment or the line's end; none of them counts inside a
    // string, where a doubled quote closes and opens again.
    std::size_t end = start;
    bool quoted = false;
    for (; end < line.size(); ++end) {
      const char c = line[end];
      if (c == '"') quoted = !quoted;
      if (quoted) continue;
      if (c == '\'' || c == ':') break;
    }
    if (declaresProcedure(line.substr(start, end - start))) ++count;
    if (end == line.size() || line[end] == '\'') return count;
    start = end + 1;
  }
}

}  // namespace

bool decompressVba(const unsigned char* data, std::size_t size, std::string& out, std::size_t limit) {
  out.clear();
  if (size == 0 || data[0] != 0x01) return false;
  std::size_t at = 1;
  while (at < size) {
    if (size - at < 2) return false;
    const std::uint16_t header = le16(&data[at]);
    if ((header >> 12 & 0x7) != 0x3) return false;
    const std::size_t chunkSize = (header & 0x0FFFu) + 3u;
    if (chunkSize > size - at) return false;  // cut short
    const std::size_t chunkEnd = at + chunkSize;
    const std::size_t chunkStart = out.size();
    at += 2;
    if ((header & 0x8000) == 0) {
      // Stored as it is: a whole chunk of bytes, whatever the size field says.
      if (size - at < kChunk) return false;
      const std::size_t fits = std::min(kChunk, limit - out.size());
      out.append(reinterpret_cast<const char*>(&data[at]), fits);
      if (fits < kChunk) return false;
      at += kChunk;
      continue;
    }
    // Token sequences: a flag byte, then up to eight tokens, bit by bit a literal byte (0)
    // or a 2-byte copy of earlier bytes of the chunk (1).
    while (at < chunkEnd) {
      const unsigned char flags = data[at++];
      for (int bit = 0; bit < 8 && at < chunkEnd; ++bit) {
        const std::size_t done = out.size() - chunkStart;
        if ((flags >> bit & 1) == 0) {
          if (done >= kChunk || out.size() >= limit) return false;
          out += static_cast<char>(data[at++]);
          continue;
        }
        if (chunkEnd - at < 2) return false;
        const std::uint16_t token = le16(&data[at]);
        at += 2;
        // The more of the chunk is done, the more of the token's bits say how far back.
        unsigned offsetBits = 4;
        while (offsetBits < 12 && (std::size_t{1} << offsetBits) < done) ++offsetBits;
        const std::size_t length = (token & (0xFFFFu >> offsetBits)) + 3u;
        const std::size_t offset = (static_cast<std::size_t>(token) >> (16 - offsetBits)) + 1u;
        if (offset > done || length > kChunk - done) return false;
        // Byte by byte: a copy may overlap the bytes it writes.
        for (std::size_t i = 0; i < length; ++i) {
          if (out.size() >= limit) return false;
          out += out[out.size() - offset];
        }
      }
    }
  }
  return true;
}

std::vector<VbaModuleEntry> parseVbaDir(std::string_view dir) {
  bool whole = false;
  return parseVbaDir(dir, whole);
}

std::vector<VbaModuleEntry> parseVbaDir(std::string_view dir, bool& whole) {
  whole = false;
  std::vector<VbaModuleEntry> modules;
  Records records(dir);
  VbaModuleEntry module;
  bool open = false, named = false, placed = false;
  std::uint32_t counted = 0;
  bool hasCount = false;
  for (;;) {
    std::uint16_t id = 0;
    std::uint32_t size = 0;
    std::string_view bytes;
    if (!records.u16(id) || !records.u32(size) || !body(records, id, size, bytes)) return modules;
    switch (id) {
      case kProjectModules:
        if (!number(bytes, 2, counted)) return modules;
        hasCount = true;
        break;
      case kModuleName:
        if (open) return modules;  // the one before has no terminator
        module = VbaModuleEntry();
        module.name = std::string(bytes);
        open = true;
        named = placed = false;
        break;
      case kModuleNameUnicode:
        if (open) module.unicodeName = fromUtf16(bytes);
        break;
      case kModuleStreamName:
        if (!open) return modules;
        module.streamName = widened(bytes);
        named = true;
        break;
      case kModuleStreamNameUnicode:
        if (!open) return modules;
        module.streamName = fromUtf16(bytes);
        break;
      case kModuleOffset:
        if (!open || !number(bytes, 4, module.textOffset)) return modules;
        placed = true;
        break;
      case kModuleTerminator:
        if (!open || !named || !placed) return modules;
        modules.push_back(std::move(module));
        open = false;
        break;
      case kTerminator:
        whole = !open && (!hasCount || modules.size() == counted);
        return modules;
      default:
        break;  // what the project says of itself and its references
    }
  }
}

std::size_t countProcedures(std::string_view source) {
  std::size_t count = 0;
  LogicalLines lines(source);
  std::string line;
  while (lines.next(line)) count += proceduresIn(line);
  return count;
}

VbaProject readVbaProject(const std::string& path) {
  CompoundFile file(path);
  return readVbaProject(file);
}

VbaProject readVbaProject(CompoundFile& file) {
  VbaProject project;
  try {
    if (!file.sound() || !file.hasStorage(u"_VBA_PROJECT_CUR")) return project;
    project.present = true;
    std::vector<unsigned char> stream;
    std::string text;
    if (!file.readStreamAt(u"_VBA_PROJECT_CUR/VBA/dir", stream, kDirRead) ||
        !decompressVba(stream.data(), stream.size(), text, kDirText)) {
      return project;
    }
    bool whole = false;
    const std::vector<VbaModuleEntry> modules = parseVbaDir(text, whole);
    bool readable = whole && modules.size() <= kMostModules;
    std::uint64_t budget = kProjectRead;
    for (std::size_t i = 0; i < modules.size() && i < kMostModules; ++i) {
      const VbaModuleEntry& module = modules[i];
      // A '/' would name a stream elsewhere: no module's stream name holds one.
      if (module.streamName.empty() || module.streamName.find(u'/') != std::u16string::npos) {
        readable = false;
        continue;
      }
      // One byte past the bound tells a container too long for it.
      const std::uint64_t most = std::min(std::uint64_t{module.textOffset} + kSourceRead + 1, budget);
      const bool read =
          file.readStreamAt(u"_VBA_PROJECT_CUR/VBA/" + module.streamName, stream, static_cast<std::size_t>(most));
      // A read that fails may have cost its whole limit.
      budget -= read ? stream.size() : most;
      if (!read || stream.size() < module.textOffset) {
        readable = false;
      } else {
        const std::size_t compressed = stream.size() - module.textOffset;
        // Text cut short by a bound or by damage still shows its procedures, but is not
        // read whole.
        if (!decompressVba(stream.data() + module.textOffset, compressed, text, kSourceText) ||
            compressed > kSourceRead) {
          readable = false;
        }
        const std::size_t procedures = countProcedures(text);
        if (procedures > 0) ++project.modules;
        project.procedures += procedures;
      }
      if (budget == 0) {  // the last read may have been cut short by it
        readable = false;
        break;
      }
    }
    project.readable = readable;
  } catch (const std::bad_alloc&) {
    project.readable = false;
  }
  return project;
}

}  // namespace xlconv
