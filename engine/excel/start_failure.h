// What a failed start of Excel most likely means, in words the user can act on: COM's own
// code ("0x80004002") says nothing to an office worker.
#pragma once

#include <windows.h>

#include <string>

namespace xlconv {

/// The likely cause of CoCreateInstance's failure with result, and what to do about it.
std::string likelyStartCause(HRESULT result);

/// The cause where Excel answered its creation but no process of it could be found: an
/// instance the program could not end when a call passes its bound is not used.
std::string processNotFoundCause();

}  // namespace xlconv
