// The LibreOffice engine, with the installation it runs from (tests point it elsewhere).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/spreadsheet.h"

namespace xlconv {

/// How long each engine call may take before the instance is ended and the call fails.
struct EngineLimits {
  int connectSeconds = 60;
  int workbookSeconds = 300;  // Open and SaveAs: far above what real workbooks need
  // A view for a workbook's panes: past it the workbook is saved without one.
  int viewSeconds = 10;
  // Each of the steps that keep what Excel shows (fonts, stored results, pivot tables' cells):
  // past it the workbook is saved without that step.
  int stepSeconds = 60;
  int closeSeconds = 60;
  int quitSeconds = 30;
  // The engine's memory grows with every workbook it has held; a fresh instance after this
  // many keeps it flat on long folders.
  int workbooksPerInstance = 200;
  // The engine's resident memory past which it is ended; 0: half the machine's memory.
  std::uint64_t memoryBytes = 0;
};

/// "Excel.Application" served by the soffice of programDir.
std::unique_ptr<ApplicationFactory> makeLibreOfficeFactory(const std::string& programDir, EngineLimits limits);

}  // namespace xlconv
