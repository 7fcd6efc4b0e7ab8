#include "conversion/format_trans.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "conversion/log_texts.h"
#include "conversion/loss_texts.h"
#include "conversion/output_naming.h"
#include "engine/failure_texts.h"
#include "engine/target_formats.h"

namespace xlconv {

namespace {

const char* const kProgId = "Excel.Application";

// Runs one step; a failure becomes one ERROR line with its own text. True when it succeeded.
template <typename Step>
bool logged(Logger& log, Step step) {
  try {
    step();
    return true;
  } catch (const std::exception& failure) {
    const std::string text = failure.what();
    log.error(text.empty() ? "操作失败（没有说明）" : text);
  } catch (...) {
    log.error("操作失败（没有说明）");
  }
  return false;
}

}  // namespace

formatTrans::formatTrans(const xlconv::infoDict& entry, const std::string& path, RunPorts ports)
    : infoDict(entry), filePath(path), fileOperator(nullptr), ports_(ports) {
  init_excelOperator();
  logged(ports_.log, [&] { convert_files_in_folder(filePath); });
  quit();
  logged(ports_.log, [&] { ports_.pause.pause(); });
}

void formatTrans::init_excelOperator() {
  if (!logged(ports_.log, [&] { fileOperator = ports_.engine.create(kProgId); })) return;
  logged(ports_.log, [&] { fileOperator->setVisible(false); });
}

void formatTrans::quit() {
  if (!fileOperator) return;
  logged(ports_.log, [&] { fileOperator->Quit(); });
  for (const std::string& note : fileOperator->quitNotes()) ports_.log.warning(note);
}

void formatTrans::convert_files_in_folder(const std::string& path) {
  std::vector<std::string> inputs;
  if (ports_.files.isFolder(path)) {
    std::vector<FolderEntry> entries;
    if (!logged(ports_.log, [&] { entries = ports_.files.list(path); })) return;
    for (const FolderEntry& entry : entries) {
      if (hasTargetFormatExtension(entry.name)) {
        inputs.push_back(joinPath(ports_.style, path, entry.name));
      }
    }
  } else if (ports_.files.isFile(path)) {
    inputs.push_back(path);
  } else {
    ports_.log.error("不是文件夹，也不是文件");
    return;
  }
  std::string cwd;
  if (!logged(ports_.log, [&] { cwd = ports_.files.currentDirectory(); })) return;
  for (const std::string& input : inputs) {
    format_trans(absoluteNormalised(ports_.style, cwd, input));
  }
}

void formatTrans::format_trans(const std::string& inputPath) {
  const std::string& newType = infoDict.name;
  const int fileFormat = infoDict.formatType;
  const std::string output = getNewFileName(newType, inputPath);
  if (output.empty()) return;
  const std::string source = enginePath(ports_.style, inputPath);
  const std::string target = enginePath(ports_.style, output);
  if (!fileOperator) return;

  Logger& log = ports_.log;
  log.info(conversionStartedText(source));
  std::unique_ptr<Workbook> workbook;
  if (!logged(log, [&] {
        workbook = fileOperator->openWorkbook(source);
        if (!workbook) throw SpreadsheetError("无法打开工作簿：[" + source + "]");
      })) {
    return;
  }
  // SaveAs is never pointed at something that exists: it would either replace a file of the
  // user's or, in Excel, wait on a replace dialog that a hidden instance cannot show.
  if (ports_.files.exists(target)) {
    log.error(failureText(Failure::TargetExists, target));
  } else {
    // What the copy lacks is found before SaveAs, told only once there is a copy, and
    // before the outcome, which stays the workbook's last line. A source the scan cannot
    // read converts as before.
    std::vector<Loss> losses;
    try {
      losses = ports_.losses.lossesOf(source, newType);
    } catch (const std::exception&) {
      losses.clear();
    }
    if (logged(log, [&] { workbook->SaveAs(target, fileFormat); })) {
      for (const std::string& note : workbook->openingNotes()) log.warning(note);
      for (const Loss& loss : workbook->lostOnSave()) {
        const bool told = std::any_of(losses.begin(), losses.end(), [&](const Loss& l) { return l.kind == loss.kind; });
        if (!told) losses.push_back(loss);
      }
      for (const Loss& loss : losses) log.warning(lossText(source, newType, loss));
      log.info(conversionDoneText(target));
    }
  }
  logged(log, [&] { workbook->Close(); });
}

std::string formatTrans::getNewFileName(const std::string& newType, const std::string& inputPath) {
  return newFileName(
      ports_.style, newType, inputPath, [this](const std::string& path) { return ports_.files.exists(path); },
      ports_.log);
}

}  // namespace xlconv
