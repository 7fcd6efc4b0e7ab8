"""One folder run of a tool, timed per workbook without the tool's start-up.

A tiny warm-up workbook is converted first, so that starting the engine (and making its
profile) ends with it. Each later workbook's time runs from the moment the previous one
ended to the moment this one ended: xlconv ends a workbook with its "转换完成" line (the output
is complete and in place) or an ERROR line; the batch mode prints its "convert" line before
it saves, so its workbook ends when the output file is complete (closed or renamed into the
output folder), or with its "Error" line when it writes none."""
import os
import shutil
import sys

import convert
import record

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
import log_texts  # noqa: E402

WARMUP = "000-warmup"
STALL_SECONDS = 300.0  # the batch mode told nothing for this long (xlconv bounds a load or save so): it hangs, and is ended


class Run:
    def __init__(self):
        self.order = []  # inputs in the order converted, warm-up left out
        self.seconds = {}  # input -> seconds (None: its end was not seen)
        self.outputs = {}  # input -> output path or None
        self.failures = {}  # input -> the tool's text for it
        self.wall = 0.0  # every process of the run, start to exit
        self.startup = None  # start to the end of the warm-up (of the first process)
        self.restarts = 0  # the batch mode was started again after it stopped on an input

    def measured(self):
        return sum(s for s in self.seconds.values() if s is not None)


def _fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def _stem(path):
    return os.path.splitext(os.path.basename(path))[0]


def _durations(order, ends, start):
    """Each input's time from the previous end it follows (None where its end was not seen)."""
    seconds, previous = {}, start
    for source in order:
        end = ends.get(source)
        seconds[source] = None if end is None or previous is None else end - previous
        previous = end if end is not None else previous
    return seconds


def _first_in_listing(folder, warmup, extension):
    """Puts the warm-up where a folder run meets it first: the program takes the folder's
    entries in directory order, which depends on the names."""
    path = os.path.join(folder, WARMUP + extension)
    shutil.copy(warmup, path)
    for attempt in range(20000):
        if os.listdir(folder)[0] == os.path.basename(path):
            return path
        moved = os.path.join(folder, "%s-%d%s" % (WARMUP, attempt, extension))
        os.rename(path, moved)
        path = moved
    raise RuntimeError("no warm-up name comes first in " + folder)


def xlconv_folder(binary, inputs, extension, warmup, work):
    """xlconv on a folder of links to inputs, the warm-up met first."""
    target, choice = convert.TARGET[extension]
    folder = _fresh(os.path.join(work, "xlconv-in"))
    for source in inputs:
        os.link(source, os.path.join(folder, os.path.basename(source)))
    warm = _first_in_listing(folder, warmup, "." + extension)
    env = dict(os.environ, TMPDIR=_fresh(os.path.join(work, "xlconv-tmp")))
    recording = record.run([binary], "%d\n%s\n\n" % (choice, folder), env=env, stall=STALL_SECONDS * 2)
    run, ends, current = Run(), {}, None
    by_copy = {os.path.join(folder, os.path.basename(s)): s for s in inputs}
    by_copy[warm] = warm
    for at, _, text in recording.events:
        found = log_texts.LOG_LINE.match(text)
        if not found:
            continue
        level, message = found.group(1), found.group(2)
        started = log_texts.path_in(message, log_texts.STARTED)
        done = log_texts.path_in(message, log_texts.DONE)
        if started is not None:
            current = by_copy.get(started, started)
            if current != warm:
                run.order.append(current)
        elif done is not None and current is not None and current not in ends:
            ends[current], run.outputs[current] = at, done
        elif level == "ERROR" and current is not None and current not in ends:
            ends[current], run.failures[current] = at, message
    if recording.events and warm not in ends:
        raise RuntimeError("xlconv did not convert the warm-up first: %r" % recording.events[:3])
    run.wall, run.startup = recording.wall, ends.get(warm)
    for source in inputs:
        run.outputs.setdefault(source, None)
        if source not in run.order:
            run.order.append(source)
            run.failures.setdefault(source, "xlconv did not start it")
    run.seconds = _durations(run.order, ends, run.startup)
    return run


def _batch_once(inputs, target, out, work):
    """One batch process over inputs (the warm-up first): (ends, failures, how many it reached,
    the recording)."""
    profile = _fresh(os.path.join(work, "soffice-profile"))
    recording = record.run(convert.soffice_argv(profile, target, out) + inputs, terminal=True, watch=out,
                           stall=STALL_SECONDS)
    names = {_stem(p) + "." + target: i for i, p in enumerate(inputs)}
    ends, failures, following = {}, {}, 0  # following: the first input not yet ended
    for at, kind, text in recording.events:
        if kind == "written" and text in names:
            index = names[text]
            if index >= following - 1:  # its own save, or the latest one written again
                ends[inputs[index]] = at
                failures.pop(inputs[index], None)
                following = max(following, index + 1)
        elif kind == "line" and text.startswith("Error") and following < len(inputs):
            ends[inputs[following]] = at
            failures[inputs[following]] = text
            following += 1
    return ends, failures, following, recording


def soffice_batch(inputs, extension, warmup, work):
    """soffice --convert-to over copies of the warm-up and inputs, in that order, in one
    process; started again on the rest where it stops on an input."""
    target = convert.TARGET[extension][0]
    out = _fresh(os.path.join(work, "soffice-out"))
    folder = _fresh(os.path.join(work, "soffice-in"))
    warm = os.path.join(folder, WARMUP + "." + extension)
    shutil.copy(warmup, warm)
    originals = {}
    for source in inputs:
        originals[os.path.join(folder, os.path.basename(source))] = source
        os.link(source, os.path.join(folder, os.path.basename(source)))
    run, rest = Run(), list(originals)
    while rest or run.startup is None:
        batch = [warm] + rest
        ends, failures, following, recording = _batch_once(batch, target, out, work)
        if following == 0:
            raise RuntimeError("soffice did not convert the warm-up: %r" % recording.events[:3])
        run.wall += recording.wall
        warm_end = ends.pop(warm)
        run.startup = warm_end if run.startup is None else run.startup
        reached = batch[1:following]
        run.order += [originals[c] for c in reached]
        run.seconds.update({originals[c]: s for c, s in _durations(reached, ends, warm_end).items()})
        failures.pop(warm, None)
        run.failures.update({originals[c]: text for c, text in failures.items()})
        rest = batch[following:]
        if rest:  # the process ended before it reached them: it stopped on the first
            why = "told nothing for %d s and was ended" % STALL_SECONDS if recording.stalled else \
                "ended (exit code %s)" % recording.returncode
            run.order.append(originals[rest[0]])
            run.seconds[originals[rest[0]]] = None
            run.failures[originals[rest[0]]] = "soffice %s while converting it" % why
            rest = rest[1:]
            run.restarts += bool(rest)
    for copy, source in originals.items():
        path = os.path.join(out, _stem(copy) + "." + target)
        run.outputs[source] = path if os.path.exists(path) else None
    return run
