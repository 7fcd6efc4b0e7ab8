// A clock that always reads 2024-05-06 07:08:09.
#pragma once

#include <ctime>

#include "platform/log.h"

namespace xlconv::fakes {

class FixedClock : public Clock {
 public:
  std::tm localNow() override {
    // Value-initialised, so the fields left unset (weekday, day of year, daylight flag) read zero.
    std::tm when{};
    when.tm_year = 2024 - 1900;
    // std::tm counts months from zero and years from 1900, so 4 is May.
    when.tm_mon = 4;
    when.tm_mday = 6;
    when.tm_hour = 7;
    when.tm_min = 8;
    when.tm_sec = 9;
    return when;
  }
};

}  // namespace xlconv::fakes
