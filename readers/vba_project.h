// The VBA project of an .xls workbook: whether it holds any procedure, a macro the user
// would lose when the workbook is saved as a macro-free .xlsx. The project lives in the
// _VBA_PROJECT_CUR storage: its VBA/dir stream lists the modules, and each module's stream
// holds, from the module's text offset on, its source text compressed. A workbook whose
// sheets never had code still has a module for each sheet and one for the workbook, holding
// only `Attribute VB_...` lines and perhaps `Option Explicit`: no procedure, nothing lost.
// Everything here comes from a user's file and is bounded: a damaged or hostile project is
// one that cannot be read, never a crash or an unbounded read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xlconv {

class CompoundFile;

/// The decompression of a compressed container (the dir stream, a module's source):
/// false on a damaged container or when the result would pass limit bytes; out then holds
/// what came before the damage (at most limit bytes).
bool decompressVba(const unsigned char* data, std::size_t size, std::string& out, std::size_t limit);

struct VbaModuleEntry {
  std::string name;              // MODULENAME, its bytes in the project's code page as stored
  std::u16string unicodeName;    // MODULENAMEUNICODE; empty where the dir has none
  std::u16string streamName;     // the module's stream in the VBA storage
  std::uint32_t textOffset = 0;  // where the compressed source starts in that stream
};

/// The modules the decompressed dir stream lists, each with its name, stream name and text
/// offset, in the order listed. Reading stops at the first damaged record, keeping the
/// modules read whole before it.
std::vector<VbaModuleEntry> parseVbaDir(std::string_view dir);

/// As above; whole tells whether the dir was read to its terminator with every module
/// complete and as many modules as its PROJECTMODULES record counts.
std::vector<VbaModuleEntry> parseVbaDir(std::string_view dir, bool& whole);

/// How many procedures a module's source text declares: Sub, Function and Property
/// Get/Let/Set, after any of Public, Private, Friend and Static, in any letter case.
/// Comments (' and Rem, carried on by a line continuation as VBA does), string literals,
/// line continuations ( _ at a line's end) and statements after ':' are followed; End and
/// Exit statements and Declare statements (external functions, no macro) are not counted.
std::size_t countProcedures(std::string_view source);

struct VbaProject {
  bool present = false;   // the workbook has a VBA project storage (_VBA_PROJECT_CUR)
  bool readable = false;  // its dir stream and every listed module's source were read
  /// Modules holding at least one procedure, and the procedures of all modules; of a
  /// project that is not readable, those of the modules that could be read (and of what
  /// could be decompressed of a damaged one).
  std::size_t modules = 0;
  std::size_t procedures = 0;
};

/// The VBA project of the .xls (compound file) at path (UTF-8; on Windows opened by its
/// wide name). Bounds: at most 16 MB of the dir stream read, 16 MB of each module's source
/// decompressed, 10,000 modules, 64 MB of the module streams read together; a project past
/// one of them is not readable.
VbaProject readVbaProject(const std::string& path);
/// The same, of a compound file opened already.
VbaProject readVbaProject(CompoundFile& file);

}  // namespace xlconv
