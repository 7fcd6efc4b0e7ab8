/*
 * Reads the typed type line as one whole number. The bytes are first decoded as UTF-8, and any
 * malformed sequence refuses the line. Next, white space from the generated table is trimmed at
 * both ends. Last, one optional sign and a run of table digits, with single underscores between
 * them, are folded into a value clamped to long long.
 */
#include "app/type_line.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "app/unicode_tables.h"

namespace xlconv {

namespace {

// UTF-8 to code points; empty when the bytes are not well-formed UTF-8.
std::optional<std::vector<char32_t>> decodeUtf8(const std::string& text) {
  std::vector<char32_t> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    int length = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
      length = 1;
      cp = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      cp = lead & 0x07;
    } else {
      return std::nullopt;
    }
    // A lead byte that announces more bytes than remain refuses the line, e.g. a three-byte lead
    // followed by only one byte.
    if (i + static_cast<std::size_t>(length) > text.size()) return std::nullopt;
    for (int k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (next & 0x3F);
    }
    // Two-byte overlongs cannot get here because leads 0xC0 and 0xC1 are refused above; E0 80 B1
    // folds to 0x31, below 0x800, so it is refused.
    const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    out.push_back(cp);
    i += static_cast<std::size_t>(length);
  }
  return out;
}

bool isWhiteSpace(char32_t cp) {
  return std::binary_search(kWhiteSpace, kWhiteSpace + kWhiteSpaceCount, cp);
}

// The digit's value, or -1 when cp is no decimal digit.
int digitValue(char32_t cp) {
  const DigitRun* end = kDecimalDigitRuns + kDecimalDigitRunCount;
  // upper_bound finds the first run starting after cp, so only the run before it can hold cp; this
  // relies on the table's ascending order.
  const DigitRun* run =
      std::upper_bound(kDecimalDigitRuns, end, cp, [](char32_t c, const DigitRun& r) { return c < r.first; });
  if (run == kDecimalDigitRuns) return -1;
  --run;
  if (cp > run->last) return -1;
  // E.g. a run with first F, last F+9 and firstValue 0 gives F+3 the value 3.
  return run->firstValue + static_cast<int>(cp - run->first);
}

}  // namespace

std::optional<long long> parseTypeLine(const std::string& line) {
  const std::optional<std::vector<char32_t>> decoded = decodeUtf8(line);
  if (!decoded) return std::nullopt;
  const std::vector<char32_t>& text = *decoded;
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isWhiteSpace(text[begin])) ++begin;
  while (end > begin && isWhiteSpace(text[end - 1])) --end;

  bool negative = false;
  if (begin < end && (text[begin] == U'+' || text[begin] == U'-')) {
    negative = text[begin] == U'-';
    ++begin;
  }
  if (begin == end) return std::nullopt;

  unsigned long long magnitude = 0;
  bool clamped = false;
  bool lastWasDigit = false;
  for (std::size_t i = begin; i < end; ++i) {
    if (text[i] == U'_') {
      // Only single underscores, each between two digits.
      if (!lastWasDigit || i + 1 == end) return std::nullopt;
      // Clearing the flag makes a second underscore in a row fail the check above, so 1__0 and _1
      // are refused while 1_2_3 reads 123.
      lastWasDigit = false;
      continue;
    }
    const int value = digitValue(text[i]);
    if (value < 0) return std::nullopt;
    lastWasDigit = true;
    // Folds only while magnitude*10+value stays within LLONG_MAX. After 922337203685477580 a final
    // 7 is still taken, giving LLONG_MAX, while an 8 clamps. Later digits are still checked but no
    // longer added.
    if (magnitude > (static_cast<unsigned long long>(LLONG_MAX) - static_cast<unsigned>(value)) / 10) {
      clamped = true;
    } else {
      magnitude = magnitude * 10 + static_cast<unsigned>(value);
    }
  }
  if (clamped) return negative ? LLONG_MIN : LLONG_MAX;
  // magnitude is at most LLONG_MAX here, so neither the cast nor the negation can overflow.
  const long long signedValue = static_cast<long long>(magnitude);
  return negative ? -signedValue : signedValue;
}

}  // namespace xlconv
