// What the engine records in a profile after its first start, written in advance: an engine
// that finds it skips its first-start work, which takes longer than the rest of its start.
#pragma once

#include <string>

namespace xlconv {

/// Runs after prepareProfile(profileDir). Without these marks the engine empties the
/// profile's extension folder and asks to be started again (a whole second start), and
/// runs a round of graphics self-tests on every start, since a headless engine never
/// records its version as seen. Adds to the profile's settings, keeping those there. Any
/// step that cannot be done is left out: the engine then does that work itself.
void markFirstStartDone(const std::string& profileDir, const std::string& programDir);

}  // namespace xlconv
