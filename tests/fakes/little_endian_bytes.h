// Bytes of the little-endian formats a test builds by hand (workbook streams, VBA dirs).
#pragma once

#include <cstdint>
#include <vector>

namespace xlconv::fakes {

using Bytes = std::vector<unsigned char>;

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Bytes u16(std::uint32_t value) { return {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)}; }
inline Bytes u32(std::uint32_t value) { return u16(value & 0xFFFF) + u16(value >> 16); }

}  // namespace xlconv::fakes
