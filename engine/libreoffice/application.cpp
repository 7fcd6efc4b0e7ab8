// "Excel.Application" on POSIX: a private, hidden LibreOffice instance driven over UNO.
// Each call is bounded in time; an instance that died or hung is replaced for the next
// input, so one bad workbook does not end the folder.
#include "engine/libreoffice/application.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/task/XJob.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <osl/thread.h>
#include <rtl/ustring.hxx>

#include "engine/failure_texts.h"
#include "engine/instance_replacement.h"
#include "readers/file_facts.h"
#include "engine/integrity_texts.h"
#include "readers/file_integrity.h"
#include "readers/relative_links.h"
#include "readers/result_mending.h"
#include "readers/sheet_count.h"
#include "readers/text_table.h"
#include "engine/libreoffice/component/job_names.h"
#include "engine/libreoffice/engine_messages.h"
#include "engine/libreoffice/installation.h"
#include "engine/libreoffice/process.h"
#include "engine/libreoffice/sheet_memory.h"
#include "engine/libreoffice/text_import.h"
#include "engine/libreoffice/uno_text.h"
#include "engine/target_formats.h"
#include "platform/interrupts.h"
#include "platform/watchdog.h"

namespace xlconv {

namespace {

namespace css = com::sun::star;
namespace job = engine_job;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;

const char* const kProgId = "Excel.Application";
const char* const kProgramDir = kLibreOfficeProgramDir;

std::string systemReason() { return strerror(errno); }

OUString fileUrl(const std::string& path) {
  const OUString url = fileUrlOf(path);
  if (url.isEmpty()) throw SpreadsheetError("无法把路径转换为文件 URL：[" + path + "]");
  return url;
}

// The process-wide local UNO context, made once.
Reference<css::uno::XComponentContext> localContext() {
  static Reference<css::uno::XComponentContext> context = [] {
    // The runtime locates itself through this variable; without it bootstrapping crashes.
    setenv("URE_BOOTSTRAP", (std::string("vnd.sun.star.pathname:") + kProgramDir + "/fundamentalrc").c_str(), 1);
    // The runtime makes ~/.config when it is missing, only to expand a path the client
    // never uses; an existing folder in its place keeps the user's home untouched.
    const char* home = getenv("HOME");
    struct stat info;
    if (!getenv("XDG_CONFIG_HOME") && home && stat((std::string(home) + "/.config").c_str(), &info) != 0) {
      std::error_code ignored;
      setenv("XDG_CONFIG_HOME", std::filesystem::temp_directory_path(ignored).c_str(), 1);
    }
    // File names are UTF-8 here whatever the locale says.
    osl_setThreadTextEncoding(RTL_TEXTENCODING_UTF8);
    return cppu::defaultBootstrap_InitialComponentContext();
  }();
  return context;
}

bool gone(int error) { return error == ENOENT || error == ENOTDIR; }

// Whether the source is no longer there: moved or deleted since the folder was listed.
bool vanished(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) != 0 && gone(errno);
}

// Only regular, readable files reach the engine: a FIFO or device would block it forever.
void checkReadableFile(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    if (gone(errno)) throw SpreadsheetError(failureText(Failure::SourceGone, path, systemReason()));
    throw SpreadsheetError("无法打开[" + path + "]：" + systemReason());
  }
  if (!S_ISREG(info.st_mode)) throw SpreadsheetError("无法打开[" + path + "]：不是普通文件");
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0 && errno == EACCES) throw SpreadsheetError(failureText(Failure::NoReadPermission, path, systemReason()));
  if (fd < 0) throw SpreadsheetError("无法读取[" + path + "]：" + systemReason());
  close(fd);
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool deniedWriting(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// A failed write in words: the errors a user can act on get their own text.
std::string writeFailure(const std::string& target, int error) {
  const std::string reason = strerror(error);
  if (error == EEXIST) return failureText(Failure::TargetExists, target);
  if (error == ENOSPC || error == EDQUOT) return failureText(Failure::DiskFull, target, reason);
  if (deniedWriting(error)) return failureText(Failure::NoWritePermission, folderOf(target), reason);
  return "无法保存[" + target + "]：" + reason;
}

// A link of the run's own to a source, removed with this object (moved along to the
// workbook that reads through it).
class SourceLink {
 public:
  SourceLink() = default;
  explicit SourceLink(std::string path) : path_(std::move(path)) {}
  SourceLink(SourceLink&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  SourceLink& operator=(SourceLink&&) = delete;
  ~SourceLink() { remove(); }

  const std::string& path() const { return path_; }
  void remove() {
    if (!path_.empty()) unlink(path_.c_str());
    path_.clear();
  }

 private:
  std::string path_;
};

// The source's extension for its link, where it is plain ASCII: the engine's detection
// looks at it.
std::string safeExtension(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return "";
  const std::string extension = path.substr(dot);
  for (char c : extension) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '%' || c == '#') return "";
  }
  return extension;
}

// An open that the engine refused, in words: the workbook is encrypted or is no workbook.
std::string openFailure(const std::string& path, const FileFacts& facts, const std::string& engineText) {
  if (engineText.find(engine_job::kPasswordAsked) != std::string::npos) {
    return failureText(Failure::PasswordProtected, path, "LibreOffice 要求输入密码");
  }
  if (facts.rightsManaged) return failureText(Failure::RightsManaged, path, engineText);
  if (facts.encrypted) return failureText(Failure::PasswordProtected, path, engineText);
  const std::string textImport = engine_job::kOnlyTextImport;
  if (engineText.compare(0, textImport.size(), textImport) == 0) {
    return failureText(Failure::Damaged, path,
                       "LibreOffice 的工作簿过滤器读不了它，只能当作文本读入" + engineText.substr(textImport.size()));
  }
  return failureText(Failure::Damaged, path, engineText);
}

// Moves a finished save into place without ever replacing what is at target.
void moveIntoPlace(const std::string& temporary, const std::string& target) {
  if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno != EINVAL && errno != ENOSYS) throw SpreadsheetError(writeFailure(target, errno));
  // File systems without an atomic no-replace rename: a hard link fails on an existing name.
  if (link(temporary.c_str(), target.c_str()) != 0) throw SpreadsheetError(writeFailure(target, errno));
  unlink(temporary.c_str());
}

// The engine's own text for a failed write does not say that the disk is full.
bool diskNearlyFull(const std::string& folder) {
  struct statvfs space;
  const unsigned long long lowWater = 4ULL << 20;
  if (statvfs(folder.c_str(), &space) != 0) return false;
  return static_cast<unsigned long long>(space.f_bavail) * space.f_frsize < lowWater;
}

// The engine writes with umask 077; the output gets the permissions the user's own
// programs would give it.
void giveUserPermissions(const std::string& path) {
  const mode_t mask = umask(0);
  umask(mask);
  chmod(path.c_str(), static_cast<mode_t>(0666 & ~mask));
}

}  // namespace

// The run's own folder inside the folder it saves into: the engine writes each workbook
// there, with its scratch files beside it, on the file system of the target, so that the
// finished file is moved into place in one step. Made once per target folder (making a
// folder for every save costs more than the rest of the program's work on it) and removed
// with whatever the engine left in it when the run ends or is interrupted, or the next
// save goes to another folder.
class SaveFolder {
 public:
  SaveFolder() = default;
  SaveFolder(const SaveFolder&) = delete;
  SaveFolder& operator=(const SaveFolder&) = delete;

  /// Where the workbook named name is saved before it is moved into folder.
  std::string pathFor(const std::string& folder, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (folder != parent_) {
      removeLocked();
      std::string pattern = folder + "/.~xlconv-" + std::to_string(getpid()) + "-XXXXXX";
      if (!mkdtemp(&pattern[0])) {
        const int error = errno;
        if (deniedWriting(error)) {
          throw SpreadsheetError(failureText(Failure::NoWritePermission, folder, strerror(error)));
        }
        throw SpreadsheetError("无法写入文件夹[" + folder + "]：" + strerror(error));
      }
      parent_ = folder;
      path_ = pattern;
    }
    return path_ + "/" + name;
  }

  /// Also called from the interrupt cleanup, once the engine has been ended.
  void remove() {
    std::lock_guard<std::mutex> lock(mutex_);
    removeLocked();
  }

 private:
  void removeLocked() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    parent_.clear();
    path_.clear();
  }

  std::mutex mutex_;
  std::string parent_;
  std::string path_;
};

class LibreOfficeApplication;

class LibreOfficeWorkbook : public Workbook {
 public:
  LibreOfficeWorkbook(LibreOfficeApplication& app, std::string source, int generation, sal_Int32 document,
                      SourceLink link, std::optional<std::size_t> sheets)
      : app_(app),
        source_(std::move(source)),
        generation_(generation),
        document_(document),
        link_(std::move(link)),
        sheets_(sheets) {}
  void SaveAs(const std::string& path, int fileFormat) override;
  void Close() override;
  std::vector<Loss> lostOnSave() const override { return lost_; }
  std::vector<std::string> openingNotes() const override { return notes_; }
  void note(std::string text) { notes_.push_back(std::move(text)); }

 private:
  void prepare(int fileFormat);
  css::uno::Sequence<OUString> runSteps(int fileFormat, std::vector<std::string>& skipped);
  void openAgain();

  LibreOfficeApplication& app_;
  std::string source_;
  int generation_;
  sal_Int32 document_;  // the number the engine keeps the document under
  SourceLink link_;     // the link the engine reached the source through, if any
  std::optional<std::size_t> sheets_;  // as the source's sheet list counts them
  std::vector<Loss> lost_;
  std::vector<std::string> notes_;  // what the program found on opening, each a WARNING
};

class LibreOfficeApplication : public Application {
 public:
  LibreOfficeApplication(std::string programDir, EngineLimits limits)
      : programDir_(std::move(programDir)), limits_(limits) {
    // Registered before any engine is started: cleanups run newest first, so every engine
    // has been ended when the folder it may be writing into is removed.
    cleanup_ = registerCleanup([this] { saveFolder_.remove(); });
    try {
      startInstance();
    } catch (...) {
      unregisterCleanup(cleanup_);
      throw;
    }
  }
  ~LibreOfficeApplication() override {
    Quit();
    unregisterCleanup(cleanup_);
  }

  void setVisible(bool visible) override { hidden_ = !visible; }

  std::unique_ptr<Workbook> openWorkbook(const std::string& path) override {
    checkReadableFile(path);
    // A damaged file the engine would read in part without a word, or spend minutes and
    // gigabytes on, never reaches it.
    const IntegrityVerdict verdict = checkIntegrity(path);
    if (verdict.refused) throw SpreadsheetError(refusalText(path, verdict));
    // The engine finds no workbook in such a package, and would say only that.
    if (verdict.zip64) throw SpreadsheetError(failureText(Failure::Zip64Package, path));
    const std::optional<std::size_t> sheets = countSheets(path);
    refuseTooManySheets(path, sheets, nullptr);
    if (process_ && opened_ >= limits_.workbooksPerInstance) {
      endInstance(limits_.quitSeconds);
      startInstance();
    }
    ensureInstance();
    // A source that may hold relative file links is reached through a link of the run's
    // own, in the folder the output is saved in: the engine takes relative file links as
    // relative to the folder it opened from and writes them relative to the folder it saves
    // in, so they read the same in the copy. So is one whose name the engine cannot be given
    // (bytes that are not UTF-8). Any other is opened where it is (the engine's CELL("filename")
    // then names the source, not the run's folder), as is one where no link can be made (the
    // save then says why).
    const bool needed = !survivesUno(path);
    SourceLink link = needed || mayHoldRelativeFileLinks(path) ? linkTo(path, needed) : SourceLink();
    const sal_Int32 document = openDocument(path, link);
    ++opened_;
    auto workbook = std::make_unique<LibreOfficeWorkbook>(*this, path, replacement_.generation(), document,
                                                          std::move(link), sheets);
    for (const std::string& warning : integrityWarnings(path, verdict)) workbook->note(warning);
    return workbook;
  }

  /// Opens the source at path (through link, where it has one) in the running instance: the
  /// engine's number for the document.
  sal_Int32 openDocument(const std::string& path, const SourceLink& link) {
    const OUString url = fileUrl(link.path().empty() ? path : link.path());
    const FileFacts facts = readFileFacts(path);
    // Text is read with what its bytes show, where the engine's own detection takes it for
    // text too (readers/text_table.h).
    const std::string textOptions = facts.plainText ? textImportOptions(readTextTable(path)) : "";
    sal_Int32 document = 0;
    try {
      bounded(limits_.workbookSeconds, "打开工作簿", [&] {
        engineJob({{job::kAction, css::uno::Any(OUString::createFromAscii(job::kOpen))},
                   {job::kUrl, css::uno::Any(url)},
                   // Named where certain, so that the engine need not detect the type itself.
                   {job::kFilter, css::uno::Any(toUno(facts.certainFilter))},
                   {job::kFilterOptions, css::uno::Any(toUno(textOptions))},
                   {job::kHidden, css::uno::Any(hidden_)},
                   {job::kContainer, css::uno::Any(facts.container != Container::None)},
                   {job::kEncrypted, css::uno::Any(facts.encrypted)}}) >>= document;
      });
    } catch (const SpreadsheetError& failure) {
      if (!process_) throw;  // the instance was lost: its text says how
      if (vanished(path)) throw SpreadsheetError(failureText(Failure::SourceGone, path));
      // Through a link of the run's own, the engine's text names the link.
      const std::string linkUrl = link.path().empty() ? std::string() : fromUno(url);
      throw SpreadsheetError(openFailure(path, facts, withUserPath(failure.what(), link.path(), linkUrl, path)));
    }
    if (document <= 0) throw SpreadsheetError(openFailure(path, facts, "LibreOffice 没有打开出工作簿"));
    replacement_.opened();
    return document;
  }

  /// Refuses, before the engine spends minutes on it, a workbook of more sheets than the
  /// engine can hold within its memory bound when converted to format (nullptr: to either).
  void refuseTooManySheets(const std::string& path, std::optional<std::size_t> sheets, const TargetFormat* format) {
    if (!sheets) return;
    const std::size_t most =
        mostSheetsWithin(limits_.memoryBytes ? limits_.memoryBytes : defaultEngineMemoryBound(), format);
    if (*sheets > most) throw SpreadsheetError(failureText(Failure::TooManySheets, path, tooManySheetsDetail(*sheets, most)));
  }

  /// A fresh instance in place of one that was lost, where the policy allows one.
  void ensureInstance() {
    if (process_) return;
    replacement_.beforeFreshStart();
    startInstance();
  }

  void Quit() override {
    endInstance(limits_.quitSeconds);
    saveFolder_.remove();
  }

  /// One step of a conversion, run by the program's component inside the engine.
  css::uno::Any engineJob(std::initializer_list<std::pair<const char*, css::uno::Any>> args) {
    std::vector<css::beans::NamedValue> values;
    for (const auto& arg : args) values.emplace_back(OUString::createFromAscii(arg.first), arg.second);
    return job_->execute(
        css::uno::Sequence<css::beans::NamedValue>(values.data(), static_cast<sal_Int32>(values.size())));
  }
  const EngineLimits& limits() const { return limits_; }

  /// Whether the instance that opened a document still runs.
  bool current(int generation) const { return process_ && generation == replacement_.generation(); }
  /// The running instance's generation.
  int generation() const { return replacement_.generation(); }
  /// The running instance's process; only while current() holds for some document.
  SaveFolder& saveFolder() { return saveFolder_; }
  std::string lostText() const { return replacement_.lostText(); }

  /// Runs one UNO call within seconds; every failure becomes a SpreadsheetError.
  template <typename Call>
  void bounded(int seconds, const char* what, Call call) {
    EngineProcess* process = process_.get();
    watchdog_.arm(std::chrono::seconds(seconds), [process] { process->kill(); });
    bool failed = true;
    bool bridgeGone = false;  // the engine may be going down: give it a moment to be seen gone
    std::string failure = "UNO 调用失败";
    try {
      call();
      failed = false;
    } catch (const css::lang::DisposedException& error) {
      bridgeGone = true;
      if (!error.Message.isEmpty()) failure = engineMessage(fromUno(error.Message));
    } catch (const css::uno::Exception& error) {
      if (!error.Message.isEmpty()) failure = engineMessage(fromUno(error.Message));
    } catch (const std::exception& error) {
      if (*error.what()) failure = error.what();
    }
    const bool timedOut = watchdog_.disarm();
    if (!failed && !timedOut) return;
    if (timedOut) {
      loseInstance(failureText(Failure::TimedOut, "LibreOffice",
                               "在 " + std::to_string(seconds) + " 秒内没有完成" + what + "（超时）"));
      throw SpreadsheetError(replacement_.lostText());
    }
    // An ordinary failure (a damaged workbook) leaves the engine running: no wait for it.
    const bool gone = bridgeGone ? !process_->aliveAfter(std::chrono::milliseconds(500)) : !process_->alive();
    if (gone && process_->exceededMemory()) {
      loseInstance(failureText(Failure::OutOfMemory, "LibreOffice",
                               "上限 " + std::to_string(process_->memoryLimit() >> 20) + " MB，在" + what + "时"));
      throw SpreadsheetError(replacement_.lostText());
    }
    if (gone) {
      // The engine's own text then only says that the bridge to it is gone.
      loseInstance(failureText(Failure::EngineEnded, "LibreOffice",
                               process_->exitText() + "，" + what + "失败" + (bridgeGone ? "" : "：" + failure)));
      throw SpreadsheetError(replacement_.lostText());
    }
    throw SpreadsheetError(failure);
  }

 private:
  // The link bears the source's own name: the engine names the one sheet of an Excel 2-4
  // worksheet file after the file it opened, as Excel does. A name the engine cannot be
  // given gets a safe one. The copy is saved under the target's name, which is never the
  // source's.
  SourceLink linkTo(const std::string& path, bool needed) {
    const std::string name = path.substr(path.rfind('/') + 1);
    std::string at;
    try {
      at = saveFolder_.pathFor(folderOf(path),
                               survivesUno(name) ? name : "source-" + std::to_string(++links_) + safeExtension(path));
    } catch (const SpreadsheetError&) {
      if (needed) throw;
      return SourceLink();
    }
    // Relative to the link's own folder, which lies inside the source's.
    const std::string target = "../" + name;
    if (symlink(target.c_str(), at.c_str()) != 0) {
      if (needed) throw SpreadsheetError("无法打开[" + path + "]：" + systemReason());
      return SourceLink();
    }
    return SourceLink(at);
  }

  // A running, connected instance, or a SpreadsheetError and no instance at all.
  void startInstance() {
    process_ = EngineProcess::start(programDir_, limits_.memoryBytes ? limits_.memoryBytes : defaultEngineMemoryBound());
    try {
      connect();
    } catch (const css::uno::Exception& error) {
      process_.reset();
      throw SpreadsheetError("无法连接 LibreOffice 引擎：" + engineMessage(fromUno(error.Message)));
    } catch (const cppu::BootstrapException& error) {
      process_.reset();
      throw SpreadsheetError("无法启动 UNO 运行环境：" + engineMessage(fromUno(error.getMessage())));
    } catch (...) {
      process_.reset();
      throw;
    }
    replacement_.started();
    opened_ = 0;
  }

  void connect() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits_.connectSeconds);
    Reference<css::bridge::XUnoUrlResolver> resolver = css::bridge::UnoUrlResolver::create(localContext());
    for (;;) {
      try {
        Reference<css::uno::XComponentContext> remote(resolver->resolve(toUno(process_->connectUrl())),
                                                      UNO_QUERY_THROW);
        loader_ = css::frame::Desktop::create(remote);
        const OUString service = OUString::createFromAscii(job::kService);
        job_.set(remote->getServiceManager()->createInstanceWithContext(service, remote), UNO_QUERY);
        if (!job_.is()) throw SpreadsheetError("LibreOffice 引擎没有载入 xlconv 的引擎组件");
        return;
      } catch (const css::connection::NoConnectException&) {
        if (!process_->alive() || std::chrono::steady_clock::now() > deadline) {
          const std::string why = process_->alive() ? "在 " + std::to_string(limits_.connectSeconds) + " 秒内没有响应"
                                                    : process_->exitText();
          throw SpreadsheetError("无法连接 LibreOffice 引擎：" + why);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }


  void loseInstance(const std::string& why) {
    replacement_.lost(why);
    loader_.clear();
    job_.clear();
    process_.reset();
  }

  void endInstance(int seconds) {
    if (!process_) return;
    try {
      bounded(seconds, "退出", [&] { Reference<css::frame::XDesktop2>(loader_, UNO_QUERY_THROW)->terminate(); });
    } catch (const SpreadsheetError&) {
      // The instance is ended below in any case; a bridge torn down by the exit is expected.
    }
    loader_.clear();
    job_.clear();
    if (process_) process_->finish(seconds);
    process_.reset();
  }

  std::string programDir_;
  EngineLimits limits_;
  std::unique_ptr<EngineProcess> process_;
  Reference<css::frame::XDesktop2> loader_;  // ends the instance
  Reference<css::task::XJob> job_;             // runs the steps of a conversion
  Watchdog watchdog_;
  SaveFolder saveFolder_;
  int cleanup_ = -1;
  bool hidden_ = true;
  InstanceReplacement replacement_{"LibreOffice"};
  int opened_ = 0;  // workbooks the running instance has opened
  int links_ = 0;   // links made to sources whose names the engine cannot be given

  friend class LibreOfficeWorkbook;
};

void LibreOfficeWorkbook::SaveAs(const std::string& path, int fileFormat) {
  const TargetFormat* format = targetFormatByCode(fileFormat);
  if (!format) throw SpreadsheetError("不支持的文件格式代码：" + std::to_string(fileFormat));
  if (!app_.current(generation_)) throw SpreadsheetError(app_.lostText());
  // A source moved or deleted since its open has no copy: the engine would make its folder
  // again, where the folder went with it.
  if (vanished(source_)) throw SpreadsheetError(failureText(Failure::SourceGone, source_));
  app_.refuseTooManySheets(source_, sheets_, format);

  // Saved in the run's own folder beside the target, moved into place only when complete;
  // under a safe name when the target's cannot be given to the engine.
  std::string name = path.substr(path.rfind('/') + 1);
  if (!survivesUno(name)) name = std::string("workbook.") + format->extension;
  const std::string temporary = app_.saveFolder().pathFor(folderOf(path), name);
  const OUString url = fileUrl(temporary);
  try {
    prepare(fileFormat);
    app_.bounded(app_.limits().workbookSeconds, "保存工作簿", [&] {
      app_.engineJob({{job::kAction, css::uno::Any(OUString::createFromAscii(job::kStore))},
                      {job::kDocument, css::uno::Any(document_)},
                      {job::kUrl, css::uno::Any(url)},
                      {job::kFilter, css::uno::Any(OUString::createFromAscii(format->libreOfficeFilter))}});
    });
    // The results the engine computed otherwise than the source stored them are set back
    // in the saved file before it is placed; what cannot be is told.
    const ResultMending mending = mendFormulaResults(source_, temporary);
    if (mending.differing > 0) {
      note(unmendedResultsText(source_, "LibreOffice", mending.differing,
                               mending.sheet + "!" + cellName(mending.row, mending.column), resultText(mending.stored),
                               resultText(mending.copy)));
    }
    moveIntoPlace(temporary, path);
  } catch (const SpreadsheetError& failure) {
    unlink(temporary.c_str());  // what a failed save left
    // A source moved or deleted while it saved: the engine's text names only the run's file.
    if (vanished(source_)) throw SpreadsheetError(failureText(Failure::SourceGone, source_));
    const std::string text = withUserPath(failure.what(), temporary, fromUno(url), path);
    if (diskNearlyFull(folderOf(path))) throw SpreadsheetError(failureText(Failure::DiskFull, path, text));
    const bool named = text.find(path) != std::string::npos;
    throw SpreadsheetError((named ? "" : "无法保存[" + path + "]：") + text);
  }
  giveUserPermissions(path);
}

namespace {

// The component's steps that keep what Excel shows, what the copy lacks without each, and
// what the time bound's text calls it.
struct FidelityStep {
  const char* name;
  LossKind lost;
  const char* what;
};

const FidelityStep kFidelitySteps[] = {
    {job::kDefaultFontStep, LossKind::UnstyledCellsFont, "设置未设格式的单元格的字体"},
    {job::kScriptFontsStep, LossKind::ScriptFonts, "设置中文文字的字体"},
    {job::kPivotCellsStep, LossKind::StoredPivotCells, "写回数据透视表的单元格"},
    {job::kStoredResultsStep, LossKind::StoredResults, "写回公式结果"},
};

// The step the component names; none for a name of another build's (the program carries its
// own component, so none is ever met).
const FidelityStep* fidelityStep(const OUString& name) {
  for (const FidelityStep& step : kFidelitySteps) {
    if (name.equalsAscii(step.name)) return &step;
  }
  return nullptr;
}

}  // namespace

// The engine's steps before the writer's, each a call of its own within its bound; where
// the writer takes panes from a shown view, the document is shown in one. A step or view
// not done within its bound costs the instance (it is ended): the workbook is opened again
// in a fresh one, the steps that passed run again, and it is saved without the one that
// did not, which is told as lost; so are the panes of a view the engine did not make.
void LibreOfficeWorkbook::prepare(int fileFormat) {
  std::vector<std::string> skipped;  // the steps past their bounds
  const css::uno::Sequence<OUString> panes = runSteps(fileFormat, skipped);
  if (!panes.hasElements()) return;
  sal_Bool shown = false;
  try {
    app_.bounded(app_.limits().viewSeconds, "显示工作簿的视图", [&] {
      app_.engineJob({{job::kAction, css::uno::Any(OUString::createFromAscii(job::kShowView))},
                      {job::kDocument, css::uno::Any(document_)}}) >>= shown;
    });
  } catch (const SpreadsheetError&) {
    if (!app_.current(generation_)) {
      openAgain();
      runSteps(fileFormat, skipped);
    }
  }
  if (shown) return;
  Loss loss{LossKind::FrozenPanes, {}, static_cast<std::size_t>(panes.getLength())};
  for (const OUString& sheet : panes) loss.sheets.push_back(fromUno(sheet));
  lost_.push_back(loss);
}

// The component's first answer names the panes to show and the steps that have work; every
// step but those in skipped runs in turn. One past its bound joins skipped, and all begin
// again in a fresh instance. The panes to show.
css::uno::Sequence<OUString> LibreOfficeWorkbook::runSteps(int fileFormat, std::vector<std::string>& skipped) {
  const css::uno::Any format{sal_Int32(fileFormat)};
  for (;;) {
    css::uno::Sequence<css::uno::Sequence<OUString>> answer;
    app_.bounded(app_.limits().workbookSeconds, "保存工作簿", [&] {
      app_.engineJob({{job::kAction, css::uno::Any(OUString::createFromAscii(job::kPrepare))},
                      {job::kDocument, css::uno::Any(document_)},
                      {job::kFileFormat, format}}) >>= answer;
    });
    if (answer.getLength() != 2) return {};  // the component of another build's
    bool lostOne = false;
    for (const OUString& name : answer[1]) {
      const FidelityStep* known = fidelityStep(name);
      if (!known || std::find(skipped.begin(), skipped.end(), known->name) != skipped.end()) continue;
      const FidelityStep& step = *known;
      try {
        app_.bounded(app_.limits().stepSeconds, step.what, [&] {
          app_.engineJob({{job::kAction, css::uno::Any(OUString::createFromAscii(job::kStep))},
                          {job::kDocument, css::uno::Any(document_)},
                          {job::kFileFormat, format},
                          {job::kStepName, css::uno::Any(name)}});
        });
      } catch (const SpreadsheetError&) {
        if (app_.current(generation_)) throw;  // the step failed by itself: so does the save
        skipped.push_back(step.name);
        lost_.push_back(Loss{step.lost, {}, static_cast<std::size_t>(app_.limits().stepSeconds)});
        openAgain();
        lostOne = true;
        break;
      }
    }
    if (!lostOne) return answer[0];
  }
}

void LibreOfficeWorkbook::openAgain() {
  app_.ensureInstance();
  document_ = app_.openDocument(source_, link_);
  generation_ = app_.generation();
}

void LibreOfficeWorkbook::Close() {
  if (!app_.current(generation_)) {
    link_.remove();
    return;  // nothing left to close
  }
  app_.bounded(app_.limits().closeSeconds, "关闭工作簿", [&] {
    app_.engineJob({{job::kAction, css::uno::Any(OUString::createFromAscii(job::kClose))},
                    {job::kDocument, css::uno::Any(document_)}});
  });
  link_.remove();
}

namespace {

class LibreOfficeFactory : public ApplicationFactory {
 public:
  LibreOfficeFactory(std::string programDir, EngineLimits limits)
      : programDir_(std::move(programDir)), limits_(limits) {}
  std::unique_ptr<Application> create(const std::string& progId) override {
    if (progId != kProgId) throw SpreadsheetError("没有注册的应用程序：" + progId);
    return std::make_unique<LibreOfficeApplication>(programDir_, limits_);
  }

 private:
  std::string programDir_;
  EngineLimits limits_;
};

}  // namespace

std::unique_ptr<ApplicationFactory> makeLibreOfficeFactory(const std::string& programDir, EngineLimits limits) {
  return std::make_unique<LibreOfficeFactory>(programDir, limits);
}

std::unique_ptr<ApplicationFactory> makeNativeApplicationFactory() {
  return makeLibreOfficeFactory(kProgramDir, EngineLimits{});
}

}  // namespace xlconv
