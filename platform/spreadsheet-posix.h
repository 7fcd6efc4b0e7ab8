// The LibreOffice engine, with the installation it runs from (tests point it elsewhere).
#pragma once

#include <memory>
#include <string>

#include "platform/spreadsheet.h"

namespace xlconv {

/// "Excel.Application" served by the soffice of programDir.
std::unique_ptr<ApplicationFactory> makeLibreOfficeFactory(const std::string& programDir);

}  // namespace xlconv
