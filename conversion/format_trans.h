// One conversion run: its construction starts a private, hidden application instance,
// converts the file named or the .xls/.xlsx files directly inside the folder named, ends
// the instance and pauses. No failure leaves it: each is logged where it happens.
#pragma once

#include <memory>
#include <string>

#include "conversion/info_dict.h"
#include "engine/loss_scan.h"
#include "engine/spreadsheet.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/pause.h"

namespace xlconv {

/// What a run reaches the machine through.
struct RunPorts {
  FileSystem& files;
  ApplicationFactory& engine;
  Pause& pause;
  Logger& log;
  PathStyle style;
  /// What each copy will lack, told before its outcome.
  LossScan& losses;
};

class formatTrans {
 public:
  formatTrans(const xlconv::infoDict& entry, const std::string& path, RunPorts ports);

  /// Starts the application instance and stores it in fileOperator.
  void init_excelOperator();
  /// Ends the application instance if one was started.
  void quit();
  /// Selects the inputs for path and converts each.
  void convert_files_in_folder(const std::string& path);
  /// Converts one workbook.
  void format_trans(const std::string& inputPath);
  /// The output path for an input, or empty text when it is skipped.
  std::string getNewFileName(const std::string& newType, const std::string& inputPath);

  const xlconv::infoDict infoDict;
  const std::string filePath;
  std::unique_ptr<Application> fileOperator;

 private:
  RunPorts ports_;
};

}  // namespace xlconv
