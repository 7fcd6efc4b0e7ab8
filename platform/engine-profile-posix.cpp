#include "platform/engine-profile-posix.h"

namespace xlconv {

void prepareProfile(const std::string& /*profileDir*/) {}

}  // namespace xlconv
