/*
 * Supplies an application factory for builds without the engine: each create call throws a
 * SpreadsheetError naming the requested progId, so no Application is returned.
 */
#include "platform/spreadsheet.h"

namespace xlconv {

namespace {

class MissingEngineFactory : public ApplicationFactory {
 public:
  std::unique_ptr<Application> create(const std::string& progId) override {
    throw SpreadsheetError("无法创建 " + progId +
                           "：这个版本没有 LibreOffice 引擎，请安装 Debian 软件包 libreoffice-calc-nogui 后重新构建");
  }
};

}  // namespace

std::unique_ptr<ApplicationFactory> makeNativeApplicationFactory() {
  return std::make_unique<MissingEngineFactory>();
}

}  // namespace xlconv
