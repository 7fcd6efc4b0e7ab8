// Where the converted copy of one input goes: beside its source, under the source's stem
// with the target extension, or under the stem followed by "_new" when that name is taken.
#pragma once

#include <functional>
#include <string>

#include "platform/log.h"
#include "platform/paths.h"

namespace xlconv {

/// The output path for filePath (absolute, normalised), with "/" between its folder and
/// name; empty text when the input is to be skipped, after a WARNING or ERROR was logged.
std::string newFileName(PathStyle style, const std::string& newType, const std::string& filePath,
                        const std::function<bool(const std::string&)>& exists, Logger& log);

}  // namespace xlconv
