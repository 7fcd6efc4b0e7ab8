#include "conversion/loss_texts.h"

namespace xlconv {

namespace {

// How a kind's place and amount are told.
enum class Told {
  Items,   // "Sheet1 等 2 个工作表，5 处"
  Sheets,  // "Chart1 等 2 个工作表"
  Names,   // "Print_Area 等 3 个"
  Renamed,  // as Names, then how the first is renamed: "SW1 等 2 个）：… _SW1 …"
  Macros,  // "2 个模块，5 个过程"
  Pictures,  // as Items, without a count where the file does not tell it; then what to do
  Total,   // "共 45001 种"
  Step,    // "LibreOffice 没能在 60 秒内做完这一步": count is the step's bound
};

struct KindText {
  LossKind kind;
  const char* what;
  Told told;
};

const KindText kKinds[] = {
    {LossKind::VbaMacros, "VBA 宏", Told::Macros},
    {LossKind::MacroSheets, "Excel 4.0 宏表", Told::Sheets},
    {LossKind::DialogSheets, "Excel 5.0 对话框工作表", Told::Sheets},
    {LossKind::NamesLikeCells, "在 xlsx 里是单元格地址的名称", Told::Renamed},
    {LossKind::DataBars, "数据条条件格式", Told::Items},
    {LossKind::ColorScales, "色阶条件格式", Told::Items},
    {LossKind::IconSets, "图标集条件格式", Told::Items},
    {LossKind::ManyRules, "规则超过三条的条件格式区域", Told::Items},
    {LossKind::Tables, "表格", Told::Items},
    {LossKind::Sparklines, "迷你图", Told::Items},
    {LossKind::Slicers, "切片器", Told::Items},
    {LossKind::Timelines, "日程表", Told::Items},
    {LossKind::NewFunctions, "Excel 97-2003 没有的函数", Told::Items},
    {LossKind::LongFormulas, "超过 1024 个字符的公式", Told::Items},
    {LossKind::DeepFormulas, "嵌套超过 7 层的公式", Told::Items},
    {LossKind::ManyArguments, "参数超过 30 个的函数", Told::Items},
    {LossKind::ManyCellFormats, "超出 4000 种的单元格格式", Told::Total},
    {LossKind::ManyFonts, "超出 512 种的字体", Told::Total},
    {LossKind::LongValidationLists, "超过 255 个字符的数据有效性列表", Told::Items},
    {LossKind::NamesBeyondGrid, "引用超出 xls 行列范围的名称", Told::Names},
    {LossKind::ChartSheets, "图表工作表", Told::Sheets},
    {LossKind::VeryHiddenSheets, "工作表的深度隐藏状态", Told::Sheets},
    {LossKind::PivotConditionalFormats, "数据透视表的条件格式", Told::Items},
    {LossKind::Excel2007ConditionalFormats, "Excel 2007 条件格式", Told::Items},
    {LossKind::FrozenPanes, "冻结窗格", Told::Sheets},
    {LossKind::CellImages, "WPS 嵌入单元格的图片", Told::Pictures},
    {LossKind::UnstyledCellsFont, "未设格式的单元格的字体", Told::Step},
    {LossKind::ScriptFonts, "中文文字的字体", Told::Step},
    {LossKind::StoredPivotCells, "与源文件一致的数据透视表单元格", Told::Step},
    {LossKind::StoredResults, "与源文件一致的公式结果", Told::Step},
};

std::string firstAndMore(const Loss& loss, const char* more) {
  if (loss.sheets.empty()) return "";
  std::string text = loss.sheets.front();
  if (loss.sheets.size() > 1) text += " 等 " + std::to_string(loss.sheets.size()) + more;
  return text;
}

std::string where(const Loss& loss, Told told) {
  switch (told) {
    case Told::Items:
    case Told::Pictures: {
      const std::string sheets = firstAndMore(loss, " 个工作表");
      if (told == Told::Pictures && loss.count == 0) return sheets;
      return (sheets.empty() ? "" : sheets + "，") + std::to_string(loss.count) + (told == Told::Pictures ? " 张" : " 处");
    }
    case Told::Sheets:
      return firstAndMore(loss, " 个工作表");
    case Told::Names:
    case Told::Renamed:
      return firstAndMore(loss, " 个");
    case Told::Macros:
      return std::to_string(loss.count) + " 个模块，" + std::to_string(loss.procedures) + " 个过程";
    case Told::Total:
      return "共 " + std::to_string(loss.count) + " 种";
    case Told::Step:
      return "LibreOffice 没能在 " + std::to_string(loss.count) + " 秒内做完这一步";
  }
  return "";
}

// What the words after the place tell: how Excel renames such a name when it saves an .xlsx;
// what stays of a picture in a cell, and how to keep it.
std::string afterPlace(const Loss& loss, Told told) {
  if (told == Told::Pictures) {
    return "：副本里没有这些图片，原来显示图片的单元格只剩公式 DISPIMG 的文字或错误值；要保留图片，请先在 WPS 里右键图片，"
           "选“切换为浮动图片”，保存后再转换";
  }
  if (told != Told::Renamed || loss.sheets.empty()) return "";
  const std::string& name = loss.sheets.front();
  return "：Excel 会在名称前加 _（" + name + " 变成 _" + name + "），用到它们的公式随之改变";
}

}  // namespace

std::string lossText(const std::string& source, const std::string& newType, const Loss& loss) {
  for (const KindText& kind : kKinds) {
    if (kind.kind != loss.kind) continue;
    const std::string place = where(loss, kind.told);
    const std::string inParentheses = place.empty() ? "" : "（" + place + "）";
    return "文档[" + source + "]保存为 " + newType + " 后会丢失：" + kind.what + inParentheses + afterPlace(loss, kind.told);
  }
  return "";
}

}  // namespace xlconv
