"""The Debian package as a user gets it: scripts/package-deb.sh makes it (from a build of its
own), its control fields and files are what the run needs, and the program unpacked from it,
away from the build tree, converts a workbook."""
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))
import log_texts  # noqa: E402

BUILD = os.environ.get("XLCONV_BUILD", os.path.join(ROOT, "build"))
VERSION = os.environ["XLCONV_VERSION"]
GUIDE = os.path.join(ROOT, "docs", "使用说明.md")

ENGINE_AND_FONTS = ["libreoffice-calc", "fonts-liberation2", "fonts-crosextra-carlito", "fonts-crosextra-caladea"]
# The libraries the program links: the C and C++ runtimes, zlib and LibreOffice's URE.
LIBRARIES = ["libc6", "libstdc++6", "libgcc-s1", "zlib1g", "libuno-sal3", "libuno-cppu3", "libuno-cppuhelpergcc3-3"]
FILES = {
    "usr/bin/xlconv": 0o755,
    "usr/share/doc/xlconv/README.md": 0o644,
    "usr/share/doc/xlconv/使用说明.md": 0o644,
    "usr/share/doc/xlconv/copyright": 0o644,
    "usr/share/doc/xlconv/changelog.gz": 0o644,
    "usr/share/lintian/overrides/xlconv": 0o644,
    "usr/share/man/man1/xlconv.1.gz": 0o644,
    "usr/share/man/zh_CN/man1/xlconv.1.gz": 0o644,
}
GZIPPED = ["usr/share/doc/xlconv/changelog.gz", "usr/share/man/man1/xlconv.1.gz", "usr/share/man/zh_CN/man1/xlconv.1.gz"]
# The requests the guide's converter writes; any other line starting with a dot or a quote
# is text it failed to escape.
REQUESTS = re.compile(r'^(\.\\"|\.TH |\.SH |\.SS |\.PP$|\.IP( |$)|\.RS( |$)|\.RE$|\.nf$|\.fi$|\.br$|\.B |\.ad l$|\.nh$|\.TP$)')


def run(*command, **kwargs):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, universal_newlines=True, **kwargs).stdout


class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="xlconv-deb-")
        env = dict(os.environ, XLCONV_DEB_BUILD=os.path.join(BUILD, "package-deb"))
        made = subprocess.run(["bash", os.path.join(ROOT, "scripts", "package-deb.sh"), os.path.join(cls.work, "dist")],
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
        if made.returncode != 0:
            shutil.rmtree(cls.work)
            raise AssertionError("package-deb.sh failed:\n" + made.stdout[-3000:])
        cls.deb = os.path.join(cls.work, "dist", "xlconv_%s_amd64.deb" % VERSION)
        cls.unpacked = os.path.join(cls.work, "root")
        run("dpkg-deb", "-x", cls.deb, cls.unpacked)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, True)

    def field(self, name):
        return run("dpkg-deb", "--field", self.deb, name).strip()

    def names(self, field):
        """The package names a relationship field lists (alternatives included)."""
        return {re.sub(r"\s*\(.*\)", "", part).strip() for part in re.split(r"[,|]", self.field(field))}

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "xlconv")
        self.assertEqual(self.field("Version"), VERSION)
        self.assertEqual(self.field("Architecture"), "amd64")
        depends = self.names("Depends")
        for package in ENGINE_AND_FONTS + LIBRARIES:
            self.assertIn(package, depends)
        # The engine's allocator is used when present, so recommended only.
        self.assertNotIn("libjemalloc2", depends)
        self.assertEqual(self.names("Recommends"), {"libjemalloc2"})

    def test_files_owners_and_modes(self):
        listed = {}
        for line in run("dpkg-deb", "--contents", self.deb).splitlines():
            mode, owner, _size, _day, _time, path = line.split(None, 5)
            path = path[2:].rstrip("/")  # "./usr/bin/xlconv"
            self.assertEqual(owner, "root/root", path)
            if mode.startswith("d"):
                self.assertEqual(mode, "drwxr-xr-x", path)
            else:
                listed[path] = mode
        self.assertEqual(set(listed), set(FILES))
        for path, mode in FILES.items():
            self.assertEqual(listed[path], "-rwxr-xr-x" if mode == 0o755 else "-rw-r--r--", path)
        for path in GZIPPED:
            with open(os.path.join(self.unpacked, path), "rb") as f:
                header = f.read(10)
            # gzip -9n: no name or time stamp (reproducible), the best compression flag.
            self.assertEqual((header[3] & 0x08, header[4:8], header[8]), (0, b"\0\0\0\0", 2), path)
        sections = run("readelf", "-S", os.path.join(self.unpacked, "usr/bin/xlconv"))
        self.assertNotIn(".symtab", sections, "the program is not stripped")

    def test_manual_pages(self):
        with gzip.open(os.path.join(self.unpacked, "usr/share/man/zh_CN/man1/xlconv.1.gz"), "rt", encoding="utf-8") as f:
            chinese = f.read().splitlines()
        headings = []
        in_code = False
        with open(GUIDE, encoding="utf-8") as f:
            for line in f:
                in_code ^= line.lstrip().startswith(("```", "~~~"))
                if line.startswith("## ") and not in_code:
                    headings.append(line[3:].strip())
        self.assertTrue(headings, "the guide has no sections")
        self.assertTrue(any(line.startswith(".TH XLCONV 1 ") and VERSION in line for line in chinese))
        shown = [line for line in chinese if line.startswith(".SH ")]
        for heading in headings:
            plain = re.sub(r"[`*]", "", heading)
            self.assertTrue(any(plain in line for line in shown), "no section for the guide's " + heading)
        for line in chinese:
            if line.startswith((".", "'")):
                self.assertRegex(line, REQUESTS)
        with gzip.open(os.path.join(self.unpacked, "usr/share/man/man1/xlconv.1.gz"), "rt", encoding="utf-8") as f:
            english = f.read()
        self.assertIn(".SH NAME\nxlconv \\- ", english)
        self.assertIn("zh_CN", english)
        self.assertNotRegex(english, r"@[A-Z]+@", "a placeholder was left")

    def test_unpacked_program_converts_a_workbook(self):
        with open(GUIDE, "rb") as f, open(os.path.join(self.unpacked, "usr/share/doc/xlconv/使用说明.md"), "rb") as g:
            self.assertEqual(f.read(), g.read())
        program = os.path.join(self.unpacked, "usr/bin/xlconv")
        self.assertFalse(program.startswith(os.path.realpath(BUILD)) or program.startswith(ROOT))
        folder = os.path.join(self.work, "workbooks")
        private = os.path.join(self.work, "tmp")
        os.makedirs(folder)
        os.makedirs(private)
        shutil.copy(os.path.join(ROOT, "tests", "corpus", "calamine", "date.xls"), folder)
        proc = subprocess.run([program], input="1\n%s\n" % folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              universal_newlines=True, cwd=self.work, timeout=600,
                              env=dict(os.environ, TMPDIR=private, HOME=private))
        output = os.path.join(folder, "date.xlsx")
        self.assertIn(log_texts.done(output), proc.stderr)
        with open(output, "rb") as f:
            self.assertEqual(f.read(2), b"PK")
        self.assertEqual(proc.returncode, 0)


if __name__ == "__main__":
    unittest.main()
