"""Runs one command and timestamps what it tells as it happens: each line of its output
(read from a pipe or a terminal) and each file it completes in a watched folder."""
import os
import pty
import select
import signal
import subprocess
import time

import inotify


class Recording:
    def __init__(self):
        self.events = []  # (seconds since start, "line" | "written", text or file name)
        self.wall = 0.0
        self.returncode = None
        self.stalled = False  # killed after telling nothing for the stall bound


def run(argv, stdin_text=None, env=None, terminal=False, watch=None, stall=600.0):
    """terminal: give the command a pseudo-terminal for stdout and stderr, so that a tool that
    buffers a pipe writes each line as it ends it; else stderr is read from a pipe (stdout is
    dropped). watch: a folder whose completed files are events too."""
    recording = Recording()
    if terminal:
        reader, writer = pty.openpty()
        outputs = dict(stdout=writer, stderr=writer)
    else:
        reader, writer = None, None
        outputs = dict(stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    watcher = inotify.Watch(watch) if watch else None
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdin=subprocess.PIPE if stdin_text is not None else subprocess.DEVNULL,
                            env=env, start_new_session=True, **outputs)
    if terminal:
        os.close(writer)
    else:
        reader = proc.stderr.fileno()
    if stdin_text is not None:
        proc.stdin.write(stdin_text.encode("utf-8"))
        proc.stdin.close()
    pending, last = b"", start
    sources = [reader] + ([watcher.fd] if watcher else [])
    while reader in sources:
        ready, _, _ = select.select(sources, [], [], 1.0)
        now = time.monotonic()
        if watcher and watcher.fd in ready:
            recording.events += [(now - start, "written", name) for name in watcher.names()]
            last = now
        if reader in ready:
            try:
                data = os.read(reader, 65536)
            except OSError:  # a terminal whose last writer has gone
                data = b""
            if not data:
                sources.remove(reader)
            pending += data
            *lines, pending = pending.split(b"\n")
            recording.events += [(now - start, "line", line.decode("utf-8", "replace").rstrip("\r"))
                                 for line in lines]
            last = now
        if not ready and now - last > stall:
            recording.stalled = True
            os.killpg(proc.pid, signal.SIGKILL)
            last = now
    recording.returncode = proc.wait()
    recording.wall = time.monotonic() - start
    if watcher:  # what was completed just before the end
        recording.events += [(recording.wall, "written", name) for name in watcher.names()]
        watcher.close()
    if terminal:
        os.close(reader)
    return recording
