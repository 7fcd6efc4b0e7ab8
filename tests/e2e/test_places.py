"""Places the user's account cannot read or write, and a full disk: one ERROR line with the
system's reason for each input, the sources unchanged, nothing partial left behind."""
import os
import shutil
import subprocess
import unittest

from harness import CORPUS, XlconvTestCase, snapshot

NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


class PlacesTest(XlconvTestCase):
    def as_plain_user(self):
        """The command prefix that drops root's right to ignore permissions."""
        if os.geteuid() != 0:
            return []
        if not shutil.which("setpriv"):
            self.skipTest("setpriv is missing")
        os.chmod(self.work, 0o755)
        return NOBODY

    def test_unreadable_and_unwritable_places(self):
        prefix = self.as_plain_user()
        book = os.path.join(CORPUS, "calamine", "date.xls")
        locked = self.folder("locked", [book])
        readonly = self.folder("readonly", [book, ("secret.xls", b"")])
        os.chmod(os.path.join(readonly, "secret.xls"), 0)
        for path, mode in [(locked, 0), (readonly, 0o555)]:
            os.chmod(path, mode)
        self.addCleanup(lambda: [os.chmod(p, 0o755) for p in (locked, readonly)])
        before = snapshot(readonly)

        run = self.xlconv("1\n%s\n\n1\n%s\n\n" % (locked, readonly), prefix=prefix)
        errors = run.messages("ERROR")
        self.assertEqual(len(errors), 3, errors)
        self.assertIn("无法列出文件夹[%s]：Permission denied" % locked, errors)
        self.assertIn("无法读取[%s/secret.xls]：没有读取这个文件的权限：请让文件的所有者给你读取权限（Permission denied）"
                      % readonly, errors)
        self.assertIn("无法写入文件夹[%s]：没有在这个文件夹里写文件的权限：请换一个你能写的文件夹（Permission denied）"
                      % readonly, errors)
        self.assertEqual(snapshot(readonly), before)

    def test_full_disk(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a small disk needs root")
        disk = self.folder("disk")
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=160k", "tmpfs", disk]).returncode != 0:
            self.skipTest("cannot mount a small disk here")
        self.addCleanup(subprocess.run, ["umount", disk])
        shutil.copy(os.path.join(CORPUS, "calamine", "picture.xls"), disk)
        free = os.statvfs(disk)
        with open(os.path.join(disk, "filler"), "wb") as f:
            f.write(b"\0" * max(0, free.f_bavail * free.f_frsize - 16 * 1024))
        before = snapshot(disk)

        run = self.xlconv("1\n%s\n\n" % disk)
        errors = run.messages("ERROR")
        self.assertEqual(len(errors), 1, errors)
        self.assertIn("磁盘空间不足", errors[0])
        self.assertEqual(snapshot(disk), before)
        self.assertEqual(sorted(os.listdir(disk)), ["filler", "picture.xls"])


if __name__ == "__main__":
    unittest.main()
