/*
 * Checks parseTypeLine against a table of lines, each expected to give a value or to be refused.
 */
#include "app/type_line.h"

#include <gtest/gtest.h>

#include <climits>

#include "tests/fakes/escaped.h"

namespace xlconv {
namespace {

struct TypeLineCase {
  const char* line;
  std::optional<long long> value;
};

void PrintTo(const TypeLineCase& c, std::ostream* out) { *out << fakes::escaped(c.line); }

class TypeLineTest : public testing::TestWithParam<TypeLineCase> {};

TEST_P(TypeLineTest, ReadsTheWholeLineAsOneNumber) {
  EXPECT_EQ(parseTypeLine(GetParam().line), GetParam().value) ;
}

const std::optional<long long> none;

// Accepted lines cover ASCII and Unicode white space around the number, a leading sign, leading
// zeros and single underscores. They also cover fullwidth, Arabic-Indic and Devanagari digits,
// even mixed in one number, and values past long long clamped to its ends.
INSTANTIATE_TEST_SUITE_P(
    Accepted, TypeLineTest,
    testing::Values(TypeLineCase{"1", 1}, TypeLineCase{"01", 1}, TypeLineCase{"+1", 1}, TypeLineCase{" 1 ", 1},
                    TypeLineCase{"\t2\r", 2}, TypeLineCase{"０", 0}, TypeLineCase{"１", 1},
                    TypeLineCase{"\u30001\u3000", 1}, TypeLineCase{"\u00a02", 2}, TypeLineCase{"1_0", 10},
                    TypeLineCase{"0_1", 1}, TypeLineCase{"1_2_3", 123}, TypeLineCase{"٢", 2}, TypeLineCase{"२", 2},
                    TypeLineCase{"1٢", 12}, TypeLineCase{"0", 0}, TypeLineCase{"-1", -1}, TypeLineCase{"-0", 0},
                    TypeLineCase{"9223372036854775807", LLONG_MAX},
                    TypeLineCase{"99999999999999999999999", LLONG_MAX},
                    TypeLineCase{"-99999999999999999999999", LLONG_MIN}));

// Refused lines cover empty or blank input, non-decimal forms, misplaced or doubled underscores, a
// sign not directly before a digit, inner white space and a zero-width space the table does not
// count as white space. They also cover malformed UTF-8: a 0xFF lead, a C0 lead, a lone surrogate,
// a truncated sequence, a value past U+10FFFF and an overlong form.
INSTANTIATE_TEST_SUITE_P(
    Refused, TypeLineTest,
    testing::Values(TypeLineCase{"", none}, TypeLineCase{"   ", none}, TypeLineCase{"abc", none},
                    TypeLineCase{"1.5", none}, TypeLineCase{"0x1", none}, TypeLineCase{"1e0", none},
                    TypeLineCase{"1__0", none}, TypeLineCase{"_1", none}, TypeLineCase{"1_", none},
                    TypeLineCase{"+_1", none}, TypeLineCase{"+ 1", none}, TypeLineCase{"+", none},
                    TypeLineCase{"--1", none}, TypeLineCase{"1 1", none}, TypeLineCase{"1\u200b", none},
                    TypeLineCase{"\xff" "1", none}, TypeLineCase{"1\xc0\xb1", none},
                    TypeLineCase{"\xed\xa0\x80", none}, TypeLineCase{"1\xe3\x80", none},
                    TypeLineCase{"\xf4\x90\x80\x80", none}, TypeLineCase{"\xe0\x80\xb1", none}));

}  // namespace
}  // namespace xlconv
