// The scan port: what a workbook's copy in the target format will lack, as far as the
// machine's engine saves it. The scan reads the source file itself, the same way for both
// engines; each engine adds what its own writer turns into something else.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "readers/losses.h"

namespace xlconv {

class LossScan {
 public:
  virtual ~LossScan() = default;
  /// What the copy of source saved as newType ("xls", "xlsx") will lack; nothing where the
  /// source cannot be read.
  virtual std::vector<Loss> lossesOf(const std::string& source, const std::string& newType) = 0;
};

/// The scan of files on the machine, keeping the kinds the target format cannot hold and
/// those that engineLoses names.
std::unique_ptr<LossScan> makeFileLossScan(bool (*engineLoses)(LossKind, Target));

/// The machine's engine's scan: makeFileLossScan with the engine's own losses.
std::unique_ptr<LossScan> makeNativeLossScan();

}  // namespace xlconv
