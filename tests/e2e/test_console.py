"""The console dialogue of the built program: menu, type choice, path prompt, end of input."""
import unittest

from harness import MENU, PAUSE, XlconvTestCase, log_texts


class ConsoleTest(XlconvTestCase):
    def test_missing_path_is_reported_and_the_menu_returns(self):
        run = self.xlconv("1\n/no/such/path\n\n")
        self.assertEqual(run.returncode, 0)
        self.assertEqual(run.stdout, MENU + "转换类型:文件路径:" + PAUSE + "\n" + MENU + "转换类型:\n")
        self.assertEqual(run.messages("ERROR"), ["不是文件夹，也不是文件"])

    def test_type_lines(self):
        ideographic = "\u3000"
        chosen = {"1": "xlsx", "01": "xlsx", "+1": "xlsx", " 1 ": "xlsx", "１": "xlsx",
                  ideographic + "1" + ideographic: "xlsx", "0_1": "xlsx", "2": "xls", "٢": "xls",
                  "२": "xls"}
        refused = ["0", "3", "-1", "", "abc", "1.5", "0x1", "1__0", "_1", "1_", "+ 1", "١٠"]
        for line in refused:
            with self.subTest(refused=line):
                run = self.xlconv(line + "\n")
                self.assertEqual(run.returncode, 0)
                self.assertEqual(run.stdout, MENU + "转换类型:" + MENU + "转换类型:\n")
                self.assertEqual(run.records(), [("ERROR", "未知类型")])
        for line, target in chosen.items():
            with self.subTest(chosen=line):
                # A book of the other type is converted into the chosen one; the same type
                # is skipped with the warning that names the chosen type.
                folder = self.folder("type-%d" % len(line.encode()) + line.encode().hex(),
                                     [("a.xls", b""), ("a.xlsx", b"")])
                run = self.xlconv(line + "\n" + folder + "\n\n")
                self.assertIn("文件路径:", run.stdout)
                self.assertIn(log_texts.same_type("%s/a.%s" % (folder, target), target),
                              run.messages("WARNING"))

    def test_end_of_input_at_either_prompt_ends_the_program(self):
        for stdin_text, stdout in [("", MENU + "转换类型:\n"), ("1\n", MENU + "转换类型:文件路径:\n"),
                                   ("1", MENU + "转换类型:文件路径:\n")]:
            with self.subTest(stdin=stdin_text):
                run = self.xlconv(stdin_text, timeout=60)
                self.assertEqual(run.returncode, 0)
                self.assertEqual(run.stdout, stdout)
                self.assertEqual(run.stderr, "")

    def test_path_line_reaches_the_run_as_typed(self):
        folder = self.folder("quoted")
        for path_line in ['"%s"' % folder, " " + folder, ""]:
            with self.subTest(path=path_line):
                run = self.xlconv("1\n" + path_line + "\r\n\n")
                self.assertEqual(run.messages("ERROR"), ["不是文件夹，也不是文件"])
                self.assertTrue(run.stdout.endswith(PAUSE + "\n" + MENU + "转换类型:\n"))


if __name__ == "__main__":
    unittest.main()
