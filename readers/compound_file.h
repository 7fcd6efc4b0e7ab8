// An OLE2 compound file (the container of .xls) opened for reading its top-level streams.
// The file comes from a user and can hold anything: every chain of sectors is followed
// only within the file, a chain that loops or leaves it makes that read fail, and no
// size is believed beyond the file's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace xlconv {

class CompoundFile {
 public:
  /// A run of a stream's bytes that lie one after another in the file.
  struct Extent {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
  };

  /// The path is UTF-8 (on Windows the file is opened by its wide name). The header and
  /// the directory are read here.
  explicit CompoundFile(const std::string& path);

  /// Whether the file starts with the compound file signature (it may still be damaged).
  bool hasSignature() const { return signature_; }

  /// Whether the header, the directory and every entry among the root storage's direct
  /// children read soundly; nothing is read from a file that is not sound.
  bool sound() const { return sound_; }

  /// Whether the root storage holds a stream of that name, compared without regard to
  /// ASCII case as the format's names are.
  bool hasStream(std::u16string_view name) const;

  /// The first `limit` bytes of the top-level stream `name` (all of a shorter one); false
  /// when there is no such stream or its sectors cannot be followed within the file.
  bool readStream(std::u16string_view name, std::vector<unsigned char>& into,
                  std::size_t limit = std::numeric_limits<std::size_t>::max());

  /// As readStream, for a stream inside storages: path's names are separated by '/'
  /// ("_VBA_PROJECT_CUR/VBA/dir"), each compared without regard to ASCII case. A storage
  /// below the top level whose entries cannot be followed holds nothing.
  bool readStreamAt(std::u16string_view path, std::vector<unsigned char>& into,
                    std::size_t limit = std::numeric_limits<std::size_t>::max());

  /// Whether the top level holds a storage of that name.
  bool hasStorage(std::u16string_view name) const;

  /// Whether the file is sound and each sector of the allocation table that the header
  /// counts lies within the file.
  bool wholeTables();

  /// Where the bytes of the top-level stream `name` lie in the file, in the stream's order,
  /// runs of sectors that follow each other in the file joined into one extent; their
  /// lengths add up to the stream's size. False, with no extents, when readStream would
  /// fail: no such stream, or a chain that loops or leaves the file.
  bool streamExtents(std::u16string_view name, std::vector<Extent>& extents);

  /// Whether the top-level stream `name` is there and its chain holds all of its stated
  /// size within the file without coming back on itself; a stream in sectors of its own is
  /// followed without reading its data.
  bool wholeStream(std::u16string_view name);

 private:
  struct Stream {
    std::u16string name;
    std::uint32_t start;
    std::uint64_t size;
  };

  bool readEntry(const Stream& stream, std::vector<unsigned char>& into, std::size_t limit);
  /// The entry called name among the children of the storage whose child tree starts at
  /// `tree`; its directory index, or none.
  std::uint32_t childNamed(std::uint32_t tree, std::u16string_view name) const;
  Stream streamOf(std::uint32_t id) const;

  bool readHeader();
  bool readDirectory();
  bool readAt(std::uint64_t offset, unsigned char* into, std::size_t size);
  bool next(std::uint32_t& sector);
  bool loadTableSector(std::size_t index);
  bool chainOf(std::uint32_t start, std::uint64_t bytes, std::vector<std::uint32_t>& chain);
  bool readChain(std::uint32_t start, std::uint64_t bytes, std::vector<unsigned char>& into);
  bool readMini(std::uint32_t start, std::uint64_t bytes, std::vector<unsigned char>& into);
  bool loadMiniTable();
  bool extentsOf(const Stream& stream, std::vector<Extent>& extents);
  bool miniExtents(std::uint32_t start, std::uint64_t bytes, std::vector<Extent>& extents);
  const Stream* find(std::u16string_view name) const;

  std::ifstream in_;
  std::uint64_t fileSize_ = 0;
  bool signature_ = false;
  bool sound_ = false;
  std::uint32_t sectorSize_ = 512;
  std::uint32_t sectors_ = 0;  // the sectors the file holds, a last partial one counted
  std::uint32_t tableCount_ = 0;  // the allocation table's sectors, as the header counts them
  std::uint32_t miniCutoff_ = 0;
  std::uint32_t miniTableStart_ = 0;
  std::uint32_t directoryStart_ = 0;
  bool version4_ = false;  // 4096-byte sectors
  std::uint32_t rootStart_ = 0;
  std::uint64_t rootSize_ = 0;
  std::vector<std::uint32_t> tableSectors_;  // where each sector of the allocation table is
  std::vector<std::uint32_t> table_;         // the allocation table, loaded a sector at a time
  std::vector<bool> tableLoaded_;
  std::vector<std::uint32_t> miniTable_;
  bool miniTableRead_ = false;
  std::vector<Stream> streams_;
  std::vector<std::u16string> storages_;
  std::vector<unsigned char> directory_;  // kept for the storages below the top level
};

}  // namespace xlconv
