"""Tells when files in one folder are complete: the kernel's inotify through libc, no
package needed. A file counts as written when a writer closes it or it is renamed into the
folder, which covers both ways a program may store a document."""
import ctypes
import os
import struct

IN_CLOSE_WRITE = 0x00000008
IN_MOVED_TO = 0x00000080
IN_NONBLOCK = 0o4000
_HEADER = struct.Struct("iIII")  # wd, mask, cookie, len

_libc = ctypes.CDLL(None, use_errno=True)


class Watch:
    def __init__(self, folder):
        self.fd = _libc.inotify_init1(IN_NONBLOCK)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if _libc.inotify_add_watch(self.fd, os.fsencode(folder), IN_CLOSE_WRITE | IN_MOVED_TO) < 0:
            error = ctypes.get_errno()
            os.close(self.fd)
            raise OSError(error, "inotify_add_watch " + folder)

    def names(self):
        """Names written since the last call (empty when nothing is pending)."""
        try:
            data = os.read(self.fd, 65536)
        except BlockingIOError:
            return []
        found, offset = [], 0
        while offset < len(data):
            _, _, _, size = _HEADER.unpack_from(data, offset)
            offset += _HEADER.size
            found.append(os.fsdecode(data[offset:offset + size].rstrip(b"\0")))
            offset += size
        return found

    def close(self):
        os.close(self.fd)
