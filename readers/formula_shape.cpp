#include "readers/formula_shape.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace xlconv {

namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// A character that can be part of a name, so that a reference's letters cannot start after it.
bool isNameChar(char c) {
  return isLetter(c) || isDigit(c) || c == '_' || c == '.' || c == '\\' || static_cast<unsigned char>(c) >= 0x80;
}

// At most eight digits, as the callers take: no overflow.
std::uint64_t number(std::string_view digits) {
  std::uint64_t value = 0;
  for (const char c : digits) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  return value;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Column letters (at most three, as the grid has) as a 1-based number.
std::uint32_t columnNumber(std::string_view letters) {
  std::uint32_t column = 0;
  for (const char c : letters) column = column * 26 + static_cast<std::uint32_t>(upper(c) - 'A' + 1);
  return column;
}

// Whether the reference text at `at` (after an optional '$') is a cell, a row range or a
// column range past the .xls grid; `next` is set past what was read.
bool beyondGrid(std::string_view f, std::size_t at, std::size_t& next) {
  const auto skipDollar = [&](std::size_t i) { return i < f.size() && f[i] == '$' ? i + 1 : i; };
  std::size_t i = skipDollar(at);
  const std::size_t lettersAt = i;
  while (i < f.size() && isLetter(f[i]) && i - lettersAt < 4) ++i;
  const std::size_t letters = i - lettersAt;
  std::size_t digitsAt = skipDollar(i);
  std::size_t j = digitsAt;
  while (j < f.size() && isDigit(f[j]) && j - digitsAt < 8) ++j;
  const std::size_t digits = j - digitsAt;
  next = std::max(j, at + 1);
  if (j < f.size() && (isNameChar(f[j]) || f[j] == '(')) return false;  // a name or a function
  if (letters >= 1 && letters <= 3 && digits > 0) {
    const std::uint64_t row = number(f.substr(digitsAt, digits));
    return columnNumber(f.substr(lettersAt, letters)) > 256 || row > 65536;
  }
  // A whole-row range: "1:1048576"; a whole-column range: "A:XFD".
  if (letters == 0 && digits > 0 && j < f.size() && f[j] == ':') {
    std::size_t k = skipDollar(j + 1);
    const std::size_t from = k;
    while (k < f.size() && isDigit(f[k]) && k - from < 8) ++k;
    if (k == from) return false;
    next = k;
    return number(f.substr(from, k - from)) > 65536 ||
           number(f.substr(digitsAt, digits)) > 65536;
  }
  if (letters >= 1 && letters <= 3 && digits == 0 && i < f.size() && f[i] == ':') {
    std::size_t k = skipDollar(i + 1);
    const std::size_t from = k;
    while (k < f.size() && isLetter(f[k]) && k - from < 4) ++k;
    if (k == from || k - from > 3 || (k < f.size() && (isNameChar(f[k]) || f[k] == '('))) return false;
    next = k;
    return columnNumber(f.substr(from, k - from)) > 256 || columnNumber(f.substr(lettersAt, letters)) > 256;
  }
  return false;
}

}  // namespace

FormulaShape shapeOf(std::string_view f) {
  FormulaShape shape;
  shape.length = 1;  // the '='
  for (const char c : f) shape.length += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  // One entry per open parenthesis: whether it opens a function's arguments, and their count.
  struct Open {
    bool function;
    std::size_t arguments;
  };
  std::vector<Open> open;
  std::size_t functions = 0;
  int braces = 0;  // inside an array constant, commas part its items
  for (std::size_t i = 0; i < f.size();) {
    const char c = f[i];
    if (c == '"' || c == '\'') {
      std::size_t end = i + 1;
      for (; end < f.size(); ++end) {
        if (f[end] != c) continue;
        if (end + 1 < f.size() && f[end + 1] == c) {
          ++end;  // a doubled quote stands for one
          continue;
        }
        break;
      }
      i = end + 1;
      continue;
    }
    if (c == '(') {
      const bool function = i > 0 && isNameChar(f[i - 1]);
      open.push_back({function, 0});
      if (function) shape.depth = std::max(shape.depth, ++functions);
      ++i;
      continue;
    }
    if (c == ')') {
      if (!open.empty()) {
        if (open.back().function) --functions;
        open.pop_back();
      }
      ++i;
      continue;
    }
    if (c == '{') ++braces;
    if (c == '}' && braces > 0) --braces;
    if (c == ',' && braces == 0 && !open.empty() && open.back().function) {
      // Arguments are counted at their separators: n commas part n + 1 of them.
      open.back().arguments = std::max<std::size_t>(open.back().arguments, 1) + 1;
      shape.arguments = std::max(shape.arguments, open.back().arguments);
    }
    if (!open.empty() && open.back().function && open.back().arguments == 0 && c != ' ') {
      open.back().arguments = 1;
      shape.arguments = std::max<std::size_t>(shape.arguments, 1);
    }
    if (f.compare(i, 6, "_xlfn.") == 0 && (i == 0 || !isNameChar(f[i - 1]))) {
      ++shape.newFunctions;
      i += 6;
      while (i < f.size() && isNameChar(f[i])) ++i;
      continue;
    }
    if ((isLetter(c) || c == '$' || isDigit(c)) && (i == 0 || !isNameChar(f[i - 1]))) {
      std::size_t next = i + 1;
      if (!shape.beyondXlsGrid && beyondGrid(f, i, next)) shape.beyondXlsGrid = true;
      // A name or a function's letters go on to their end, never read again from inside.
      while (next < f.size() && isNameChar(f[next]) && next > i) ++next;
      i = std::max(next, i + 1);
      continue;
    }
    ++i;
  }
  return shape;
}

}  // namespace xlconv
