#include "readers/formula_shape.h"

#include <gtest/gtest.h>

#include <string>

namespace xlconv {
namespace {

struct ShapeCase {
  const char* formula;
  std::size_t depth, arguments, newFunctions;
  bool beyond;
};

std::string nested(int levels) {
  std::string f;
  for (int i = 0; i < levels; ++i) f += "IF(A1,";
  f += "1";
  for (int i = 0; i < levels; ++i) f += ",0)";
  return f;
}

TEST(FormulaShape, DepthArgumentsNewFunctionsAndReferences) {
  const ShapeCase cases[] = {
      {"1+2", 0, 0, 0, false},
      {"SUM(A1:B2)", 1, 1, 0, false},
      {"IF(A1,SUM(B1,C1,D1),0)", 2, 3, 0, false},
      {"(A1+B1)*2", 0, 0, 0, false},                       // parentheses of arithmetic open no function
      {"SUM({1,2,3;4,5,6})", 1, 1, 0, false},              // an array constant's commas part items
      {"CONCATENATE(\"a,b(\",\"c\")", 1, 2, 0, false},     // text in quotes is passed over
      {"'Sheet (1),x'!A1+1", 0, 0, 0, false},              // and sheet names in single quotes
      {"_xlfn.IFS(A1,1,B1,2)+_xlfn.XLOOKUP(1,A:A,B:B)", 1, 4, 2, false},
      {"SUM(A1:A65536)", 1, 1, 0, false},
      {"SUM(A1:A65537)", 1, 1, 0, true},
      {"SUM($IV$1,$IW$1)", 1, 2, 0, true},
      {"Sheet1!$A:$XFD", 0, 0, 0, true},
      {"Sheet1!$A:$IV", 0, 0, 0, false},
      {"$1:$1048576", 0, 0, 0, true},
      {"$1:$2", 0, 0, 0, false},
      {"LOG10(100)+ATAN2(1,1)", 1, 2, 0, false},           // function names that look like references
      {"MyName2000000+1", 0, 0, 0, false},                 // a defined name is no reference
      {"\"XFD1048576\"", 0, 0, 0, false},
  };
  for (const ShapeCase& c : cases) {
    const FormulaShape shape = shapeOf(c.formula);
    EXPECT_EQ(shape.depth, c.depth) << c.formula;
    EXPECT_EQ(shape.arguments, c.arguments) << c.formula;
    EXPECT_EQ(shape.newFunctions, c.newFunctions) << c.formula;
    EXPECT_EQ(shape.beyondXlsGrid, c.beyond) << c.formula;
  }
}

TEST(FormulaShape, LimitsOfExcel97) {
  // Seven IFs inside the first are what Excel 97-2003 takes; one more is too deep.
  EXPECT_EQ(shapeOf(nested(8)).depth, kXlsFunctionDepth);
  EXPECT_GT(shapeOf(nested(9)).depth, kXlsFunctionDepth);

  std::string many = "SUM(1";
  for (int i = 0; i < 30; ++i) many += ",1";
  EXPECT_EQ(shapeOf(many + ")").arguments, 31u);

  // The length counts characters, not bytes, and the '=' that Excel shows.
  const std::string text = "\"" + std::string(1021, 'x') + "\"";
  EXPECT_EQ(shapeOf(text).length, kXlsFormulaLength);
  EXPECT_EQ(shapeOf("\"中文\"").length, 5u);
}

}  // namespace
}  // namespace xlconv
