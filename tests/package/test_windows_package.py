"""The Windows package as a user gets it: scripts/package-windows.sh makes the zip in a
folder of the test's own, and the test reads what is inside (the program through
python3-pefile). Run by CTest with XLCONV_BUILD (the build tree: the package's program is
built in its package-win32 folder) and XLCONV_VERSION (CMake's project version) set."""
import os
import re
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
import zipfile
from pathlib import Path

import pefile

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ["XLCONV_BUILD"])
VERSION = os.environ["XLCONV_VERSION"]

FILES = {"xlconv.exe", "使用说明.txt", "LICENSE.txt", "licenses/zlib.txt",
         "licenses/mingw-w64.txt", "licenses/gcc-runtime.txt"}
# The DLLs every Windows has: the program must need nothing else (no MinGW runtime DLL).
WINDOWS_DLLS = {"advapi32.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll", "oleaut32.dll",
                "shell32.dll", "user32.dll"}
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # Windows 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # Windows 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # Windows 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # Windows 10 and 11
}
BOM = b"\xef\xbb\xbf"


class WindowsPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dist = tempfile.TemporaryDirectory()
        environment = dict(os.environ, XLCONV_PACKAGE_BUILD=str(BUILD / "package-win32"))
        subprocess.run(["bash", str(REPO / "scripts" / "package-windows.sh"), cls.dist.name],
                       env=environment, check=True)
        cls.written = sorted(os.listdir(cls.dist.name))
        with zipfile.ZipFile(Path(cls.dist.name) / f"xlconv-{VERSION}-windows-x86.zip") as package:
            cls.entries = package.infolist()
            cls.damaged = package.testzip()
            cls.data = {entry.filename: package.read(entry) for entry in cls.entries}
        cls.program = pefile.PE(data=cls.data["xlconv.exe"])

    @classmethod
    def tearDownClass(cls):
        cls.dist.cleanup()

    def test_zip_holds_exactly_the_program_its_guide_and_licences_under_utf8_names(self):
        self.assertEqual(self.written, [f"xlconv-{VERSION}-windows-x86.zip"])
        self.assertIsNone(self.damaged)
        self.assertEqual({entry.filename for entry in self.entries}, FILES)
        self.assertEqual(len(self.entries), len(FILES))
        # Explorer reads a name as UTF-8 only where the flag (bit 11) says so.
        for entry in self.entries:
            if not entry.filename.isascii():
                self.assertTrue(entry.flag_bits & 0x800, f"{entry.filename}: name not flagged UTF-8")

    def test_program_is_a_stripped_32_bit_console_program_needing_only_windows(self):
        program = self.program
        self.assertEqual(program.OPTIONAL_HEADER.Magic, 0x10B)  # PE32, not PE32+
        self.assertEqual(program.FILE_HEADER.Machine, 0x14C)  # i386
        self.assertEqual(program.OPTIONAL_HEADER.Subsystem, 3)  # Windows CUI
        self.assertEqual(program.FILE_HEADER.NumberOfSymbols, 0)
        imported = {entry.dll.decode().lower() for entry in program.DIRECTORY_ENTRY_IMPORT}
        self.assertTrue(imported)
        self.assertLessEqual(imported, WINDOWS_DLLS)

    def test_version_resource_names_the_program_and_its_version_in_chinese(self):
        fixed = self.program.VS_FIXEDFILEINFO[0]
        numbers = [int(part) for part in VERSION.split(".")] + [0]
        expected = (numbers[0] << 16 | numbers[1], numbers[2] << 16 | numbers[3])
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), expected)
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), expected)
        tables = {table.LangID.decode(): {key.decode(): value.decode() for key, value in table.entries.items()}
                  for info in self.program.FileInfo[0] if hasattr(info, "StringTable")
                  for table in info.StringTable}
        self.assertEqual(list(tables), ["080404B0"])  # Simplified Chinese, UTF-16
        strings = tables["080404B0"]
        self.assertEqual(strings["FileVersion"], VERSION)
        self.assertEqual(strings["ProductVersion"], VERSION)
        self.assertEqual(strings["ProductName"], "xlconv")
        self.assertEqual(strings["OriginalFilename"], "xlconv.exe")
        # Read back as windres wrote it: UTF-8 text taken in another code page would differ.
        self.assertEqual(strings["FileDescription"], "Excel 工作簿格式转换（xls 与 xlsx 互转）")
        self.assertEqual(strings["LegalCopyright"], "Copyright (c) 2026 the xlconv authors（MIT 许可证）")

    def test_manifest_runs_as_invoker_long_path_aware_on_windows_7_to_11(self):
        types = {entry.id: entry for entry in self.program.DIRECTORY_ENTRY_RESOURCE.entries}
        manifests = types[pefile.RESOURCE_TYPE["RT_MANIFEST"]].directory.entries
        self.assertEqual([entry.id for entry in manifests], [1])
        place = manifests[0].directory.entries[0].data.struct
        manifest = ElementTree.fromstring(self.program.get_data(place.OffsetToData, place.Size))
        levels = [element.get("level") for element in manifest.iter("{urn:schemas-microsoft-com:asm.v3}requestedExecutionLevel")]
        self.assertEqual(levels, ["asInvoker"])
        long_paths = [element.text for element in manifest.iter(
            "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}longPathAware")]
        self.assertEqual(long_paths, ["true"])
        systems = {element.get("Id") for element in manifest.iter("{urn:schemas-microsoft-com:compatibility.v1}supportedOS")}
        self.assertEqual(systems, SUPPORTED_OS)
        # Nothing that changes the console: no code page, no DPI settings.
        tags = {element.tag.rsplit("}", 1)[-1] for element in manifest.iter()}
        self.assertFalse(tags & {"activeCodePage", "dpiAware", "dpiAwareness"})

    def test_texts_are_utf8_with_a_byte_order_mark_and_crlf_line_ends(self):
        for name in FILES - {"xlconv.exe"}:
            with self.subTest(name):
                data = self.data[name]
                self.assertTrue(data.startswith(BOM))
                data[len(BOM):].decode("utf-8")
                self.assertEqual(data.count(b"\n"), data.count(b"\r\n"))
                self.assertEqual(data.count(b"\r"), data.count(b"\r\n"))
                self.assertTrue(data.endswith(b"\r\n"))

    def test_guide_is_the_markdown_guide_without_its_marks_and_licences_are_whole(self):
        guide = (REPO / "docs" / "使用说明.md").read_text(encoding="utf-8").splitlines()
        text = self.data["使用说明.txt"][len(BOM):].decode().split("\r\n")[:-1]
        # Each line as written, or a heading without its marks; no code fence left.
        kept = [line for line in guide if not re.match(r"\s*(```|~~~)", line)]
        self.assertEqual(len(text), len(kept))
        for line, source in zip(text, kept):
            self.assertIn(line, {source, re.sub(r"^#{1,6}\s+(.*?)(\s+#+)?\s*$", r"\1", source)})
        licence = (REPO / "LICENSE").read_text(encoding="utf-8")
        self.assertEqual(self.data["LICENSE.txt"][len(BOM):].decode(), licence.replace("\n", "\r\n"))
        for name, words in {"licenses/zlib.txt": "Permission is granted to anyone to use this software",
                            "licenses/mingw-w64.txt": "mingw-w64-libraries/winpthreads",
                            "licenses/gcc-runtime.txt": "GCC RUNTIME LIBRARY EXCEPTION"}.items():
            self.assertIn(words, self.data[name].decode(), name)


if __name__ == "__main__":
    unittest.main()
