"""Every tool over every group of inputs, several times, interleaved so that a busy spell
of the machine falls on both tools; per input the median of its times."""
import os
import shutil
import statistics

import timed

TOOLS = ("xlconv", "soffice")


def _run(tool, binary, inputs, extension, warmup, work):
    if tool == "xlconv":
        return timed.xlconv_folder(binary, inputs, extension, warmup, work)
    return timed.soffice_batch(inputs, extension, warmup, work)


class Summary:
    """One tool on one group: the first run's outputs and failures, every run's times."""

    def __init__(self, first):
        self.outputs, self.failures = first.outputs, first.failures
        self.seconds = {source: [] for source in first.outputs}  # input -> the time of each run
        self.runs = []  # per run: wall, startup, measured (sum of the inputs' times), restarts
        self.warmup_walls = []  # a run of the warm-up alone: start-up, one tiny workbook, exit

    def add(self, run, warmup_wall):
        for source, seconds in run.seconds.items():
            if seconds is not None:
                self.seconds[source].append(seconds)
        self.runs.append({"wall": run.wall, "startup": run.startup, "measured": run.measured(),
                          "restarts": run.restarts})
        self.warmup_walls.append(warmup_wall)

    def median(self, source):
        times = self.seconds[source]
        return statistics.median(times) if times else None

    def median_of(self, key):
        return statistics.median(r[key] for r in self.runs)


def measure(binary, groups, warmups, runs, work, say):
    """groups: {extension: [inputs]}, warmups: {extension: a tiny workbook}. The first run's
    outputs stay under work/first until the caller removes work."""
    found = {extension: {} for extension in groups}
    # soffice converts the inputs in the order xlconv's folder run met them: a workbook's
    # time holds the closing of the one before it, which must be the same for both tools.
    met = {}
    for number in range(runs):
        for extension, inputs in groups.items():
            for tool in TOOLS:
                place = os.path.join(work, "first" if number == 0 else "again", extension, tool)
                ordered = met.get(extension, inputs) if tool == "soffice" else inputs
                run = _run(tool, binary, ordered, extension, warmups[extension], place)
                if tool == "xlconv":
                    met[extension] = run.order
                alone = _run(tool, binary, [], extension, warmups[extension], place + "-warmup")
                summary = found[extension].setdefault(tool, Summary(run))
                summary.add(run, alone.wall)
                say("run %d/%d .%s %s: %.1f s wall, %.1f s start-up, %.1f s measured (warm-up alone %.1f s)"
                    % (number + 1, runs, extension, tool, run.wall, run.startup or 0, run.measured(), alone.wall))
                if number > 0:
                    shutil.rmtree(place, ignore_errors=True)
                shutil.rmtree(place + "-warmup", ignore_errors=True)
    return found
