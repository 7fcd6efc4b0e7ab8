/*
 * Checks the Chinese warning lossText builds: a table of losses against their full expected lines,
 * and a sweep that every kind up to CellImages gets words of its own.
 */
#include "conversion/loss_texts.h"

#include <gtest/gtest.h>

namespace xlconv {
namespace {

struct TextCase {
  Loss loss;
  const char* newType;
  const char* text;
};

TEST(LossText, NamesWhatWhereAndHowMuch) {
  const TextCase cases[] = {
      {{LossKind::DataBars, {"Sheet1", "Sheet2"}, 5, 0}, "xls", "文档[D:\\data\\预算.xlsx]保存为 xls 后会丢失：数据条条件格式（Sheet1 等 2 个工作表，5 处）"},
      {{LossKind::Tables, {"数据"}, 1, 0}, "xls", "文档[D:\\data\\预算.xlsx]保存为 xls 后会丢失：表格（数据，1 处）"},
      {{LossKind::VbaMacros, {}, 2, 7}, "xlsx", "文档[D:\\data\\预算.xlsx]保存为 xlsx 后会丢失：VBA 宏（2 个模块，7 个过程）"},
      {{LossKind::ChartSheets, {"图表1", "图表2", "图表3"}, 3, 0}, "xlsx", "文档[D:\\data\\预算.xlsx]保存为 xlsx 后会丢失：图表工作表（图表1 等 3 个工作表）"},
      {{LossKind::ManyCellFormats, {}, 45001, 0}, "xls", "文档[D:\\data\\预算.xlsx]保存为 xls 后会丢失：超出 4000 种的单元格格式（共 45001 种）"},
      {{LossKind::NamesBeyondGrid, {"Big", "Print_Area"}, 2, 0}, "xls", "文档[D:\\data\\预算.xlsx]保存为 xls 后会丢失：引用超出 xls 行列范围的名称（Big 等 2 个）"},
      // The first name, spelt as in the workbook, shows how Excel renames them.
      {{LossKind::NamesLikeCells, {"sw1", "XFD1048576"}, 2, 0}, "xlsx", "文档[D:\\data\\预算.xlsx]保存为 xlsx 后会丢失：在 xlsx 里是单元格地址的名称（sw1 等 2 个）：Excel 会在名称前加 _（sw1 变成 _sw1），用到它们的公式随之改变"},
  };
  // Every case shares one source path, so only the target type and the loss change the text.
  for (const TextCase& c : cases) EXPECT_EQ(lossText("D:\\data\\预算.xlsx", c.newType, c.loss), c.text);
}

// Every kind has its own words.
TEST(LossText, EveryKindIsTold) {
  // The loop casts each integer from 0 to CellImages's value to a LossKind, so it covers exactly
  // the kinds numbered in that range.
  for (int kind = 0; kind <= static_cast<int>(LossKind::CellImages); ++kind) {
    // A kind missing from lossText's table makes it return empty text, which fails the find.
    const std::string text = lossText("a", "xls", Loss{static_cast<LossKind>(kind), {"S"}, 1, 1});
    EXPECT_NE(text.find("后会丢失："), std::string::npos) << kind;
  }
}

}  // namespace
}  // namespace xlconv
