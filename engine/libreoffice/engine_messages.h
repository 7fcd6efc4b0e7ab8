// The engine's own failure texts, as a user reads them: what the engine says, without the
// places in its source code that its messages end in.
#pragma once

#include <string>

namespace xlconv {

/// raw without " at ./sfx2/source/doc/sfxbasemodel.cxx:2797" and the like, and with a
/// load error's code in place of the engine's function name ("SfxBaseModel::handleLoadError:
/// 0x40b08" becomes "错误码 0x40b08").
std::string engineMessage(const std::string& raw);

/// text with a file of the run's own folder that the engine was given (ours, as a path and
/// as its URL: the temporary copy it saves, the link it opens a source through) named as
/// the user's file it stands for: that folder is nothing a user knows of.
std::string withUserPath(std::string text, const std::string& ours, const std::string& oursUrl,
                         const std::string& users);

}  // namespace xlconv
