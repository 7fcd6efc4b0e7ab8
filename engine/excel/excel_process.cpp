#include "engine/excel/excel_process.h"

#include "engine/spreadsheet.h"

namespace xlconv {

namespace {

// Made once and never closed by the program: the system closes it when the program ends.
HANDLE programJob() {
  static const HANDLE job = [] {
    HANDLE made = CreateJobObjectW(nullptr, nullptr);
    if (!made) return made;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      CloseHandle(made);
      return HANDLE(nullptr);
    }
    return made;
  }();
  return job;
}

}  // namespace

std::unique_ptr<ExcelProcess> ExcelProcess::of(AutomationObject& application) {
  long window = 0;
  try {
    window = application.getNumber("Hwnd");
  } catch (const SpreadsheetError&) {
    return nullptr;
  }
  DWORD id = 0;
  if (window == 0 || !GetWindowThreadProcessId(reinterpret_cast<HWND>(static_cast<LONG_PTR>(window)), &id)) {
    return nullptr;
  }
  HANDLE process = OpenProcess(PROCESS_TERMINATE | PROCESS_SET_QUOTA | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION,
                               FALSE, id);
  if (!process) return nullptr;
  if (HANDLE job = programJob()) AssignProcessToJobObject(job, process);
  return std::unique_ptr<ExcelProcess>(new ExcelProcess(process));
}

ExcelProcess::~ExcelProcess() { CloseHandle(process_); }

void ExcelProcess::kill() { TerminateProcess(process_, 1); }

bool ExcelProcess::endsWithin(std::chrono::milliseconds time) const {
  return WaitForSingleObject(process_, static_cast<DWORD>(time.count())) == WAIT_OBJECT_0;
}

HANDLE ExcelProcess::duplicateHandle() const {
  HANDLE copy = nullptr;
  DuplicateHandle(GetCurrentProcess(), process_, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
  return copy;
}

}  // namespace xlconv
