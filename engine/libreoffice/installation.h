// Where the program finds the engine: Debian's LibreOffice installation.
#pragma once

namespace xlconv {

inline constexpr const char* kLibreOfficeProgramDir = "/usr/lib/libreoffice/program";

}  // namespace xlconv
