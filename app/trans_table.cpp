/*
 * Holds the two built-in types in menu order, writes one menu line per entry, and finds a key by a
 * linear scan that returns the first match or null.
 */
#include "app/trans_table.h"

namespace xlconv {

TransTable makeTransDict() {
  TransTable table;
  table.push_back({1, infoDict{"xlsx", 51}});
  table.push_back({2, infoDict{"xls", 56}});
  return table;
}

std::string makeHintStr(const TransTable& transDict) {
  std::string hint;
  for (const auto& [key, entry] : transDict) hint += std::to_string(key) + ":->" + entry.name + "\n";
  return hint;
}

const infoDict* findEntry(const TransTable& transDict, long long key) {
  for (const auto& [entryKey, entry] : transDict) {
    if (entryKey == key) return &entry;
  }
  return nullptr;
}

}  // namespace xlconv
