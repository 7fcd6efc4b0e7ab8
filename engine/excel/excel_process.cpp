#include "engine/excel/excel_process.h"


namespace xlconv {

namespace {

// Made when first needed and never closed by the program: the system closes it when the
// program ends (but for one given up to an instance left running).
HANDLE& currentJob() {
  static HANDLE job = nullptr;
  return job;
}

HANDLE programJob() {
  HANDLE& job = currentJob();
  if (job) return job;
  HANDLE made = CreateJobObjectW(nullptr, nullptr);
  if (!made) return made;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    CloseHandle(made);
    return nullptr;
  }
  job = made;
  return job;
}

}  // namespace

std::unique_ptr<ExcelProcess> ExcelProcess::opened(DWORD id) {
  HANDLE process = OpenProcess(PROCESS_TERMINATE | PROCESS_SET_QUOTA | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION,
                               FALSE, id);
  if (!process) return nullptr;
  if (HANDLE job = programJob()) AssignProcessToJobObject(job, process);
  return std::unique_ptr<ExcelProcess>(new ExcelProcess(process));
}

ExcelProcess::~ExcelProcess() { CloseHandle(process_); }

void ExcelProcess::kill() { TerminateProcess(process_, 1); }

void ExcelProcess::leaveRunning() {
  // A process never leaves its job: the job stops ending its processes instead. Should that
  // fail, the job is kept, and the process ends with the program as before.
  HANDLE& job = currentJob();
  if (!job) return;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) return;
  CloseHandle(job);
  job = nullptr;
}

bool ExcelProcess::endsWithin(std::chrono::milliseconds time) const {
  return WaitForSingleObject(process_, static_cast<DWORD>(time.count())) == WAIT_OBJECT_0;
}

HANDLE ExcelProcess::duplicateHandle() const {
  HANDLE copy = nullptr;
  DuplicateHandle(GetCurrentProcess(), process_, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
  return copy;
}

}  // namespace xlconv
