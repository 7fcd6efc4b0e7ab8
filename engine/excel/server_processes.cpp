/*
 * Finds the processes that COM starts for a local server class. The server's program name is read
 * from the class's LocalServer32 registry entry. ServerProcesses records that program's running
 * processes when it is constructed, so it must exist before the server is created. startedSince
 * then picks out new processes that look launched by COM, and end terminates the ones passed to
 * it.
 */
#include "engine/excel/server_processes.h"

#include <objbase.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <cwctype>
#include <optional>

namespace xlconv {

namespace {

// Both null (OpenProcess) and INVALID_HANDLE_VALUE (the snapshot) count as no handle.
struct Handle {
  HANDLE value;
  explicit Handle(HANDLE h) : value(h) {}
  ~Handle() {
    if (value && value != INVALID_HANDLE_VALUE) CloseHandle(value);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

// Program names and command lines are compared in upper case, so differences in case never prevent
// a match.
std::wstring upper(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), ::towupper);
  return text;
}

struct ProcessEntry {
  DWORD id, parent;
  std::wstring program;  // upper case
};

// Returns an empty list when no snapshot can be taken.
std::vector<ProcessEntry> runningProcesses() {
  std::vector<ProcessEntry> found;
  const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (snapshot.value == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.value, &entry); more; more = Process32NextW(snapshot.value, &entry)) {
    found.push_back({entry.th32ProcessID, entry.th32ParentProcessID, upper(entry.szExeFile)});
  }
  return found;
}

std::vector<DWORD> processesOf(const std::wstring& program) {
  std::vector<DWORD> found;
  for (const ProcessEntry& entry : runningProcesses()) {
    if (entry.program == program) found.push_back(entry.id);
  }
  return found;
}

// A process's command line (ProcessCommandLineInformation, Windows 8.1 and later; for a
// process of either width): none where this Windows cannot tell it, "" for a process the
// program may not query (which it could not end either).
std::optional<std::wstring> commandLineOf(DWORD id) {
  using Query = LONG(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
  // The function is looked up once and kept for all later calls.
  static const Query query = [] {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    FARPROC found = ntdll ? GetProcAddress(ntdll, "NtQueryInformationProcess") : nullptr;
    return reinterpret_cast<Query>(reinterpret_cast<void*>(found));
  }();
  const ULONG kCommandLineInformation = 60;
  if (!query) return std::nullopt;
  const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
  // An empty string is not null, so the caller treats it as a known command line without the
  // switches and skips the process.
  if (!process.value) return std::wstring();
  std::vector<unsigned char> buffer(4096);
  ULONG size = 0;
  LONG status = query(process.value, kCommandLineInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &size);
  // When the 4096-byte buffer is too small, there is one retry with the size the first call
  // reported.
  if (status < 0 && size > buffer.size()) {
    buffer.resize(size);
    status = query(process.value, kCommandLineInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &size);
  }
  const LONG kInvalidInfoClass = static_cast<LONG>(0xC0000003);
  if (status == kInvalidInfoClass) return std::nullopt;
  if (status < 0) return std::wstring();
  // The buffer starts with a UNICODE_STRING whose Length is in bytes, so 40 bytes give 20
  // characters.
  const auto* text = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
  if (!text->Buffer) return std::wstring();
  return std::wstring(text->Buffer, text->Length / sizeof(wchar_t));
}

}  // namespace

// Examples: a value of "\"C:\\A B\\EXCEL.EXE\" /automation" yields the text between the quotes; an
// unquoted "C:\\A\\EXCEL.EXE /x" is cut just after ".EXE". A failed read leaves command empty,
// which ends in the EXCEL.EXE fallback.
std::wstring serverProgramOf(const CLSID& classId) {
  wchar_t guid[64];
  StringFromGUID2(classId, guid, 64);
  const std::wstring key = std::wstring(L"CLSID\\") + guid + L"\\LocalServer32";
  wchar_t value[1024];
  LONG size = sizeof value;
  std::wstring command;
  if (RegQueryValueW(HKEY_CLASSES_ROOT, key.c_str(), value, &size) == ERROR_SUCCESS) command = value;
  // The command line: a quoted or plain path, then its arguments.
  std::wstring path = command;
  if (!path.empty() && path[0] == L'"') {
    // Without a closing quote, find returns npos, and everything after the opening quote is kept.
    path = path.substr(1, path.find(L'"', 1) - 1);
  } else {
    const std::size_t exe = upper(path).find(L".EXE");
    if (exe != std::wstring::npos) path = path.substr(0, exe + 4);
  }
  // With no separator, npos + 1 wraps to 0 and the whole path is the name.
  std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
  if (name.empty()) name = L"EXCEL.EXE";
  return upper(name);
}

ServerProcesses::ServerProcesses(std::wstring program) : program_(std::move(program)), before_(processesOf(program_)) {}

std::vector<DWORD> ServerProcesses::startedSince() const {
  std::vector<DWORD> started;
  const std::vector<ProcessEntry> running = runningProcesses();
  // Where no command line can be told (before Windows 8.1, or under Wine), the launcher is
  // known as the parent: the DCOM service's host, or the client itself where COM starts
  // the server in-process (Wine does).
  const auto startedByLauncher = [&](DWORD parent) {
    // Covers the case where COM starts the server from this process itself.
    if (parent == GetCurrentProcessId()) return true;
    for (const ProcessEntry& entry : running) {
      if (entry.id == parent) return entry.program == L"SVCHOST.EXE" || entry.program == L"RPCSS.EXE";
    }
    return false;
  };
  for (const ProcessEntry& entry : running) {
    if (entry.program != program_) continue;
    // Processes already running at construction, such as the user's own instances, are never
    // chosen.
    if (std::find(before_.begin(), before_.end(), entry.id) != before_.end()) continue;
    const std::optional<std::wstring> command = commandLineOf(entry.id);
    if (command) {
      const std::wstring words = upper(*command);
      // A new process without /AUTOMATION or -EMBEDDING in its command line was started some other
      // way, so it is skipped.
      if (words.find(L"/AUTOMATION") == std::wstring::npos && words.find(L"-EMBEDDING") == std::wstring::npos) continue;
    } else if (!startedByLauncher(entry.parent)) {
      continue;
    }
    started.push_back(entry.id);
  }
  return started;
}

// Processes that cannot be opened are skipped. Each process is given up to 5 s to end before the
// next one is handled.
void ServerProcesses::end(const std::vector<DWORD>& ids) {
  for (const DWORD id : ids) {
    const Handle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
    if (!process.value) continue;
    TerminateProcess(process.value, 1);
    WaitForSingleObject(process.value, 5000);
  }
}

}  // namespace xlconv
