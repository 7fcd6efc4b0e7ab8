/*
 * Checks failureText against exact expected strings for a sample of failures, with paths and
 * details such as either engine might supply. The cases pin down the path's position within each
 * wording and the parenthesized detail. They include the removal of a doubled "0x" prefix and an
 * empty detail that adds no parentheses.
 */
#include "engine/failure_texts.h"

#include <gtest/gtest.h>

namespace xlconv {
namespace {

TEST(FailureText, EachFailureSaysWhatHappenedAndWhatToDoWithTheEnginesDetailAfterIt) {
  // Only some Failure values have a case here; the others' wordings are not compared.
  const struct {
    Failure failure;
    const char* path;
    const char* detail;
    const char* text;
  } cases[] = {
      {Failure::PasswordProtected, "/d/a.xls", "LibreOffice 要求输入密码",
       "无法打开[/d/a.xls]：工作簿有密码保护，转换不了：请先在 Excel 里取消密码，再转换（LibreOffice 要求输入密码）"},
      // The engine's doubled prefix goes; the rest of its detail stays as it wrote it.
      {Failure::Damaged, "/d/b.xls", "SfxBaseModel::handleLoadError: 0x0x40b08 at x.cxx:2797",
       "无法打开[/d/b.xls]：文件已损坏，或不是工作簿：请确认它能在 Excel 里打开"
       "（SfxBaseModel::handleLoadError: 0x40b08 at x.cxx:2797）"},
      {Failure::NoReadPermission, "/d/c.xls", "Permission denied",
       "无法读取[/d/c.xls]：没有读取这个文件的权限：请让文件的所有者给你读取权限（Permission denied）"},
      {Failure::NoWritePermission, "/d", "Read-only file system",
       "无法写入文件夹[/d]：没有在这个文件夹里写文件的权限：请换一个你能写的文件夹（Read-only file system）"},
      {Failure::DiskFull, "/d/a.xlsx", "", "无法保存[/d/a.xlsx]：磁盘空间不足：请腾出空间后再转换"},
      {Failure::TargetExists, "/d/a.xlsx", "", "无法保存[/d/a.xlsx]：这个文件已存在，没有覆盖它：请移走它后再转换"},
      {Failure::EngineEnded, "LibreOffice", "被信号 9 终止", "LibreOffice 意外退出了，这个文件没有转换（被信号 9 终止）"},
      {Failure::TimedOut, "Excel", "在 300 秒内没有完成打开工作簿",
       "Excel 超时没有完成，已结束该实例，这个文件没有转换（在 300 秒内没有完成打开工作簿）"},
      {Failure::OutOfMemory, "LibreOffice", "上限 4096 MB，在打开工作簿时",
       "LibreOffice 用掉的内存超过了上限，已结束该实例，这个文件没有转换：工作簿太大，或者已损坏（上限 4096 MB，在打开工作簿时）"},
      {Failure::QuitFailed, "Excel", "在 30 秒内没有完成退出", "Excel 没有按要求退出，已结束它的进程（在 30 秒内没有完成退出）"},
      {Failure::EngineMissing, "LibreOffice", "apt-get install libreoffice-calc",
       "找不到 LibreOffice：请先安装它（apt-get install libreoffice-calc）"},
  };
  // EXPECT_EQ, unlike ASSERT_EQ, lets the loop go on after a mismatch, so every failing case is
  // reported in one run.
  for (const auto& c : cases) EXPECT_EQ(failureText(c.failure, c.path, c.detail), c.text);
}

}  // namespace
}  // namespace xlconv
