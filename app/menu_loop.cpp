/*
 * Prints the table's menu, reads a type line, parses it and looks it up, then reads a path line
 * and hands the entry and the path to the caller's run, until input ends.
 */
#include "app/menu_loop.h"

#include <optional>

#include "app/type_line.h"

namespace xlconv {

void runMenuLoop(Console& console, Logger& log, const TransTable& transDict, const StartRun& startRun) {
  const std::string hintStr = makeHintStr(transDict);
  std::string line;
  for (;;) {
    console.writeOut(hintStr + "\n");
    console.writeOut("转换类型:");
    if (!console.readLine(line)) break;
    const std::optional<long long> key = parseTypeLine(line);
    const infoDict* entry = key ? findEntry(transDict, *key) : nullptr;
    if (!entry) {
      log.error("未知类型");
      // An unparsable or unknown type skips the path prompt and shows the menu again.
      continue;
    }
    console.writeOut("文件路径:");
    if (!console.readLine(line)) break;
    startRun(*entry, line);
  }
  // Input has ended: finish the prompt's line and leave.
  console.writeOut("\n");
}

}  // namespace xlconv
