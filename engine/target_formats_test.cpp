#include "engine/target_formats.h"

#include <gtest/gtest.h>

namespace xlconv {
namespace {

TEST(TargetFormats, OnlyAGridSmallerThanAnotherFormatsCanBeExceeded) {
  ASSERT_NE(targetFormatByCode(51), nullptr);
  ASSERT_NE(targetFormatByCode(56), nullptr);
  EXPECT_FALSE(gridCanBeExceeded(*targetFormatByCode(51)));  // .xlsx: the engines' own grid
  EXPECT_TRUE(gridCanBeExceeded(*targetFormatByCode(56)));   // .xls: 65,536 x 256
  EXPECT_EQ(targetFormatByCode(0), nullptr);
}

}  // namespace
}  // namespace xlconv
