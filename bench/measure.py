"""Runs one command and measures it: wall time, the peak resident memory of every engine
process (soffice.bin) in its process tree, the command's own CPU time (without its
children's), and when a given text first appears on its standard error."""
import os
import subprocess
import threading
import time

ENGINE = "soffice.bin"
POLL_SECONDS = 0.1
TICKS = os.sysconf("SC_CLK_TCK")


def _children(pid):
    found = []
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                found += [int(p) for p in f.read().split()]
    except OSError:
        pass
    return found


def _tree(root):
    pending, seen = [root], []
    while pending:
        pid = pending.pop()
        seen.append(pid)
        pending += _children(pid)
    return seen[1:]


def _name(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return ""


def _peak_kib(pid):
    """VmHWM: the most resident memory the process has had so far."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def _own_cpu_seconds(pid):
    """utime + stime of the process itself (fields 14 and 15), read while it is a zombie."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


class Result:
    def __init__(self):
        self.wall = 0.0
        self.returncode = None
        self.engine_peak_kib = 0  # the largest peak of any one engine process
        self.engines = 0  # engine processes seen
        self.own_cpu = 0.0
        self.marker_after = None  # seconds from the input's send to the marker's first line
        self.stderr = ""


def run(argv, stdin_text=None, env=None, cwd=None, marker=None):
    result = Result()
    peaks = {}
    done = threading.Event()
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdin=subprocess.PIPE if stdin_text is not None else subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env, cwd=cwd)

    def poll():
        while not done.is_set():
            for pid in _tree(proc.pid):
                if _name(pid) == ENGINE:
                    peaks[pid] = max(peaks.get(pid, 0), _peak_kib(pid))
            done.wait(POLL_SECONDS)

    lines = []

    def read_errors():
        for raw in proc.stderr:
            line = raw.decode("utf-8", "replace")
            if marker and result.marker_after is None and marker in line:
                result.marker_after = time.monotonic() - sent
            lines.append(line)

    poller = threading.Thread(target=poll, daemon=True)
    reader = threading.Thread(target=read_errors, daemon=True)
    poller.start()
    sent = time.monotonic()
    reader.start()
    if stdin_text is not None:
        proc.stdin.write(stdin_text.encode("utf-8"))
        proc.stdin.close()
    # Waits without reaping, so that the process's own CPU time can still be read.
    os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOWAIT)
    result.wall = time.monotonic() - start
    result.own_cpu = _own_cpu_seconds(proc.pid)
    done.set()
    poller.join()
    result.returncode = proc.wait()
    reader.join()
    result.stderr = "".join(lines)
    result.engine_peak_kib = max(peaks.values(), default=0)
    result.engines = len(peaks)
    return result
