#include "engine/libreoffice/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "engine/failure_texts.h"
#include "engine/libreoffice/first_start.h"
#include "engine/libreoffice/profile.h"
#include "engine/libreoffice/uno_text.h"
#include "engine/spreadsheet.h"
#include "platform/interrupts.h"

extern char** environ;

namespace xlconv {

namespace {

// soffice.bin asks to be started again once it has built a fresh profile.
const int kRestartRequested = 81;
const int kStartSeconds = 60;
const char* const kPackage = "libreoffice-calc";

std::string pipeFolder() { return access("/tmp", W_OK) == 0 ? "/tmp" : "/var/tmp"; }

// Where the engine's runtime library puts the socket of a named pipe.
std::string pipeSocketPath(const std::string& name) {
  return pipeFolder() + "/OSL_PIPE_" + std::to_string(getuid()) + "_" + name;
}

// The pipe sockets of this user whose names start with kind ("SingleOfficeIPC_", "xlconv-").
std::set<std::string> pipesOf(const std::string& kind) {
  std::set<std::string> found;
  const std::string prefix = "OSL_PIPE_" + std::to_string(getuid()) + "_" + kind;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(pipeFolder(), ignored)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0) found.insert(entry.path().string());
  }
  return found;
}

// A socket nobody listens on any more: what a killed instance leaves behind.
bool isStaleSocket(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != getuid()) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool refused = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
                       errno == ECONNREFUSED;
  close(fd);
  return refused;
}

std::string uniqueSuffix() {
  std::random_device random;
  std::uniform_int_distribution<unsigned> digits(0, 0xFFFFFF);
  char text[16];
  snprintf(text, sizeof text, "%06x", digits(random));
  return std::to_string(getpid()) + "-" + text;
}

// The engine spends about a fifth of its time in the C library's malloc and free; with
// jemalloc (Debian's libjemalloc2) it loads an .xls in about a fifth less time. Used when
// installed, for the engine's process only, with one arena (kJemallocSettings).
std::string engineAllocator() {
#if defined(__x86_64__)
  const char* const kMultiarch = "x86_64-linux-gnu";
#elif defined(__aarch64__)
  const char* const kMultiarch = "aarch64-linux-gnu";
#elif defined(__i386__)
  const char* const kMultiarch = "i386-linux-gnu";
#else
  const char* const kMultiarch = "";
#endif
  const std::string path = std::string("/usr/lib/") + kMultiarch + "/libjemalloc.so.2";
  struct stat info;
  if (*kMultiarch && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return path;
  return "";
}

// jemalloc's default of four arenas a processor spreads each document over the arenas of
// the engine's several threads, each taking fresh pages from the kernel: a folder of small
// .xlsx took 1.43 times the C library's CPU time so, 1.12 with one arena (and a folder of
// .xls 0.91 and 0.79). The user's own settings come after, and so win.
const char* const kJemallocSettings = "narenas:1";

// Variables the engine gets values of its own for.
bool isReplaced(const std::string& variable) {
  for (const char* name : {"LC_CTYPE=", "URE_BOOTSTRAP=", "TMPDIR=", "HOME=", "GSETTINGS_BACKEND=", "XDG_CACHE_HOME=",
                           "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_STATE_HOME=", "LD_PRELOAD="}) {
    if (variable.rfind(name, 0) == 0) return true;
  }
  return false;
}

std::string describeExit(int status) {
  if (WIFEXITED(status)) return "LibreOffice 引擎已退出（退出码 " + std::to_string(WEXITSTATUS(status)) + "）";
  if (WIFSIGNALED(status)) return "LibreOffice 引擎已退出（被信号 " + std::to_string(WTERMSIG(status)) + " 终止）";
  return "LibreOffice 引擎已退出";
}

// The pipes of earlier instances whose program was killed before it could remove them: the
// name carries that program's pid, and nobody listens any more.
void removeLeftPipes() {
  const std::string prefix = "OSL_PIPE_" + std::to_string(getuid()) + "_xlconv-";
  for (const std::string& path : pipesOf("xlconv-")) {
    const pid_t owner = static_cast<pid_t>(atoi(path.c_str() + path.rfind(prefix) + prefix.size()));
    if (owner > 0 && ::kill(owner, 0) != 0 && errno == ESRCH && isStaleSocket(path)) unlink(path.c_str());
  }
}

}  // namespace

std::unique_ptr<EngineProcess> EngineProcess::start(const std::string& programDir, std::uint64_t memoryLimit) {
  const std::string binary = programDir + "/soffice.bin";
  if (access(binary.c_str(), X_OK) != 0) {
    throw SpreadsheetError(failureText(Failure::EngineMissing, "LibreOffice",
                                       "找不到 " + binary + "：" + strerror(errno) + "；Debian 软件包 " + kPackage +
                                           "：以 root 运行 apt-get install " + kPackage));
  }
  std::unique_ptr<EngineProcess> process(new EngineProcess());
  std::error_code error;
  std::string pattern = (std::filesystem::temp_directory_path(error) / "xlconv-engine-XXXXXX").string();
  if (error || !mkdtemp(&pattern[0])) {
    throw SpreadsheetError("无法为 LibreOffice 引擎创建临时配置文件夹：" + std::string(strerror(errno)));
  }
  process->profileDir_ = pattern;
  mkdir((pattern + "/tmp").c_str(), 0700);
  mkdir((pattern + "/home").c_str(), 0700);
  prepareProfile(process->profileDir_);
  markFirstStartDone(process->profileDir_, programDir);
  process->pipeName_ = "xlconv-" + uniqueSuffix();
  EngineProcess* self = process.get();
  process->cleanupId_ = registerCleanup([self] { self->finish(0); });
  removeLeftPipes();
  process->pipesBefore_ = pipesOf("SingleOfficeIPC_");

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
  process->spawn(binary);
  for (int restarts = 0;;) {
    struct stat info;
    if (stat(pipeSocketPath(process->pipeName_).c_str(), &info) == 0) {
      process->memory_ = std::make_unique<MemoryWatch>(process->pid_, memoryLimit, [self] { self->kill(); });
      return process;
    }
    if (!process->alive()) {
      if (process->restartRequested_ && ++restarts <= 2) {
        registerEngineJob(process->profileDir_);  // a first start empties the extension registry
        process->spawn(binary);
        continue;
      }
      throw SpreadsheetError("LibreOffice 引擎未能启动：" + process->exitText_);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw SpreadsheetError("LibreOffice 引擎在 " + std::to_string(kStartSeconds) + " 秒内没有响应");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void EngineProcess::spawn(const std::string& binary) {
  // Everything the child needs is made before fork: after it, only exec-safe calls.
  std::vector<std::string> args = {
      binary,          "--headless",   "--invisible",
      "--norestore",   "--nologo",     "--nodefault",
      // As URLs, escaped: a space, '#' or '%' in the temporary folder's path is legal there.
      "--nolockcheck", "-env:UserInstallation=" + fromUno(fileUrlOf(profileDir_)),
      // The installation-wide extension cache stays untouched: run by root with umask 077
      // the engine would otherwise make it unreadable for every other user of the machine.
      "-env:UNO_SHARED_PACKAGES_CACHE=" + fromUno(fileUrlOf(profileDir_ + "/shared-packages")),
      "--accept=pipe,name=" + pipeName_ + ";urp;"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  // The engine gets the user's environment, except that file names are always UTF-8 to it
  // (whatever the locale's character set) and it finds its runtime on its own.
  std::vector<std::string> environment;
  std::string allCategories;
  std::string preload = engineAllocator();
  std::string allocatorSettings = preload.empty() ? "" : kJemallocSettings;
  bool haveLang = false;
  for (char** entry = environ; *entry; ++entry) {
    const std::string variable = *entry;
    if (variable.rfind("LC_ALL=", 0) == 0) {
      allCategories = variable.substr(7);
    } else if (variable.rfind("LD_PRELOAD=", 0) == 0) {
      preload += (preload.empty() ? "" : " ") + variable.substr(11);  // the user's, after ours
    } else if (variable.rfind("MALLOC_CONF=", 0) == 0) {
      allocatorSettings += (allocatorSettings.empty() ? "" : ",") + variable.substr(12);
    } else if (!isReplaced(variable)) {
      haveLang = haveLang || variable.rfind("LANG=", 0) == 0;
      environment.push_back(variable);
    }
  }
  if (!allCategories.empty()) {
    for (const char* category : {"LC_NUMERIC", "LC_TIME", "LC_COLLATE", "LC_MONETARY", "LC_MESSAGES"}) {
      environment.push_back(std::string(category) + "=" + allCategories);
    }
    if (!haveLang) environment.push_back("LANG=" + allCategories);
  }
  environment.push_back("LC_CTYPE=C.UTF-8");
  // Its temporary files, caches and desktop settings go inside the profile, which is removed
  // however the engine ends: nothing is written into the user's home.
  environment.push_back("TMPDIR=" + profileDir_ + "/tmp");
  environment.push_back("HOME=" + profileDir_ + "/home");
  environment.push_back("GSETTINGS_BACKEND=memory");
  if (!preload.empty()) environment.push_back("LD_PRELOAD=" + preload);
  if (!allocatorSettings.empty()) environment.push_back("MALLOC_CONF=" + allocatorSettings);
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(&variable[0]);
  envp.push_back(nullptr);
  const pid_t parent = getpid();

  const pid_t child = fork();
  if (child < 0) throw SpreadsheetError("无法启动 LibreOffice 引擎：" + std::string(strerror(errno)));
  if (child == 0) {
    umask(077);
    setsid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the program, even when it is killed
    if (getppid() != parent) _exit(127);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &standard, nullptr);
    const int devNull = open("/dev/null", O_RDWR);
    if (devNull >= 0) {
      dup2(devNull, 0);
      dup2(devNull, 1);
      dup2(devNull, 2);
    }
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  pid_ = child;
}

std::string EngineProcess::connectUrl() const {
  return "uno:pipe,name=" + pipeName_ + ";urp;StarOffice.ComponentContext";
}

bool EngineProcess::reap(bool wait) {
  if (pid_ <= 0) return true;
  int status = 0;
  pid_t got;
  while ((got = waitpid(pid_, &status, wait ? 0 : WNOHANG)) < 0 && errno == EINTR) {
  }
  if (got == 0) return false;
  exitText_ = got == pid_ ? describeExit(status) : "LibreOffice 引擎已退出";
  restartRequested_ = got == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == kRestartRequested;
  pid_ = -1;
  return true;
}

bool EngineProcess::alive() { return !reap(false); }

bool EngineProcess::aliveAfter(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (alive()) {
    if (std::chrono::steady_clock::now() >= deadline) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void EngineProcess::kill() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

void EngineProcess::finish(int seconds) {
  // Also reached from the interrupt thread while the main thread ends the same instance.
  std::lock_guard<std::mutex> lock(finishing_);
  if (finished_) return;
  if (aliveAfter(std::chrono::seconds(seconds))) {
    kill();
    reap(true);
  }
  std::error_code ignored;
  std::filesystem::remove_all(profileDir_, ignored);
  if (isStaleSocket(pipeSocketPath(pipeName_))) unlink(pipeSocketPath(pipeName_).c_str());
  for (const std::string& pipe : pipesOf("SingleOfficeIPC_")) {
    if (!pipesBefore_.count(pipe) && isStaleSocket(pipe)) unlink(pipe.c_str());
  }
  finished_ = true;
}

EngineProcess::~EngineProcess() {
  finish(0);
  if (cleanupId_ >= 0) unregisterCleanup(cleanupId_);
}

}  // namespace xlconv
