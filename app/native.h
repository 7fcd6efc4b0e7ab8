// The machine's own implementations of every port, chosen at build time.
#pragma once

#include <memory>

#include "engine/loss_scan.h"
#include "engine/spreadsheet.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/pause.h"

namespace xlconv {

struct NativePlatform {
  std::unique_ptr<Console> console;
  std::unique_ptr<Pause> pause;
  std::unique_ptr<FileSystem> files;
  std::unique_ptr<ApplicationFactory> engine;
  std::unique_ptr<LossScan> losses;
  std::unique_ptr<Clock> clock;
};

/// Sets the process up for the console (signals, code pages) and builds the ports.
NativePlatform makeNativePlatform();

}  // namespace xlconv
