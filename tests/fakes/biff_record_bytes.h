// Records of an .xls's workbook stream, built by hand for the readers' tests.
#pragma once

#include <cstdint>

#include "fakes/little_endian_bytes.h"

namespace xlconv::fakes {

/// A record: its type, its length and its data.
inline Bytes record(std::uint16_t type, const Bytes& data) {
  return u16(type) + u16(static_cast<std::uint32_t>(data.size())) + data;
}

/// The BOF of a worksheet of that BIFF version (0x0500, 0x0600), its build fields empty.
inline Bytes bof(std::uint16_t version) { return record(0x0809, u16(version) + u16(0x10) + Bytes(12, 0)); }

inline const Bytes kEof = record(0x000A, {});

}  // namespace xlconv::fakes
