// The command interpreter's "pause", as a POSIX terminal program gives it.
#include "platform/pause-posix.h"

namespace xlconv {

void PosixPause::pause() {
  console_.writeOut("请按任意键继续. . .");
  input_.readKey();
  console_.writeOut("\n");
}

}  // namespace xlconv
