/*
 * Filters the source scan down to what the copy will lack: lossesOf maps newType to a Target,
 * takes the losses scanLosses finds, and drops each kind that neither the format loses nor the
 * engine's function names.
 */
#include "engine/loss_scan.h"

#include <algorithm>

namespace xlconv {

namespace {

class FileLossScan : public LossScan {
 public:
  explicit FileLossScan(bool (*engineLoses)(LossKind, Target)) : engineLoses_(engineLoses) {}

  std::vector<Loss> lossesOf(const std::string& source, const std::string& newType) override {
    // Any other type yields no losses without reading the source.
    if (newType != "xls" && newType != "xlsx") return {};
    const Target target = newType == "xls" ? Target::Xls : Target::Xlsx;
    std::vector<Loss> losses = scanLosses(source, target);
    const auto kept = [&](const Loss& loss) { return !lostByFormat(loss.kind) && !engineLoses_(loss.kind, target); };
    losses.erase(std::remove_if(losses.begin(), losses.end(), kept), losses.end());
    return losses;
  }

 private:
  bool (*engineLoses_)(LossKind, Target);
};

}  // namespace

std::unique_ptr<LossScan> makeFileLossScan(bool (*engineLoses)(LossKind, Target)) {
  return std::make_unique<FileLossScan>(engineLoses);
}

}  // namespace xlconv
