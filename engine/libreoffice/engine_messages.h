// The engine's own failure texts, as a user reads them: what the engine says, without the
// places in its source code that its messages end in.
#pragma once

#include <string>

namespace xlconv {

/// raw without " at ./sfx2/source/doc/sfxbasemodel.cxx:2797" and the like, and with a
/// load error's code in place of the engine's function name ("SfxBaseModel::handleLoadError:
/// 0x40b08" becomes "错误码 0x40b08").
std::string engineMessage(const std::string& raw);

/// text with the file the engine saved into (temporary, as a path and as the URL it was
/// given; the run's own folder is nothing a user knows of) named as target, the name it
/// was to have.
std::string shownAsTarget(std::string text, const std::string& temporary, const std::string& temporaryUrl,
                          const std::string& target);

}  // namespace xlconv
