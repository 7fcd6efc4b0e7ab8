#include "platform/pause-win32.h"

#include <stdlib.h>

namespace xlconv {

namespace {

class CommandInterpreterPause : public Pause {
 public:
  // The interpreter shows its prompt in the system's language and waits for one key (one
  // character when input is redirected); it returns at once when input has ended.
  void pause() override { _wsystem(L"pause"); }
};

}  // namespace

std::unique_ptr<Pause> makeWindowsPause() { return std::make_unique<CommandInterpreterPause>(); }

}  // namespace xlconv
