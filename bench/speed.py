"""xlconv against the engine's own batch mode on the same folders: prepares folders of
50, 200 and 1000 inputs from the corpus, runs each tool several times side by side, checks
that xlconv and the batch mode wrote the same workbooks, and writes the results table,
its raw numbers and a plot to bench/results/.

Environment: BENCH_SIZES (default "50 200 1000"), BENCH_RUNS (default 3),
BENCH_LARGE_RUNS (runs on folders of 1000 or more, default BENCH_RUNS),
BENCH_LOOP_RUNS (runs of the per-file loop, default BENCH_RUNS), BENCH_NAME (default
"speed": the results' file names), XLCONV_BIN (default build-bench/xlconv)."""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
sys.path.insert(0, os.path.join(REPO, "tests"))
sys.path.insert(0, HERE)

import log_texts  # noqa: E402
import machine  # noqa: E402
import measure  # noqa: E402
import report  # noqa: E402
import workbooks  # noqa: E402

CORPUS = os.path.realpath(os.path.join(REPO, "tests", "corpus"))
SOFFICE = "/usr/lib/libreoffice/program/soffice"
XLCONV = os.environ.get("XLCONV_BIN", os.path.join(REPO, "build-bench", "xlconv"))
SIZES = [int(n) for n in os.environ.get("BENCH_SIZES", "50 200 1000").split()]
RUNS = int(os.environ.get("BENCH_RUNS", "3"))
LARGE = 1000  # folders this big take minutes a run: BENCH_LARGE_RUNS may give them fewer
LARGE_RUNS = int(os.environ.get("BENCH_LARGE_RUNS", str(RUNS)))
LOOP_RUNS = int(os.environ.get("BENCH_LOOP_RUNS", str(RUNS)))
LOOP_SIZE = 50  # the per-file loop only runs on the smallest folder: it is slow
NAME = os.environ.get("BENCH_NAME", "speed")

DIRECTIONS = [
    # name, menu choice, input extension, target format for --convert-to and its extension
    ("xls→xlsx", "1", ".xls", "xlsx"),
    ("xlsx→xls", "2", ".xlsx", "xls"),
]


def log(text):
    print("[bench %s] %s" % (time.strftime("%H:%M:%S"), text), file=sys.stderr, flush=True)


def fresh(parent, name):
    path = os.path.join(parent, name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def stem(name):
    return os.path.splitext(name)[0]


def run_xlconv(work, inputs, choice):
    """xlconv on a folder of links to the inputs; outputs land beside them."""
    folder = fresh(work, "a-in")
    for path in inputs:
        os.link(path, os.path.join(folder, os.path.basename(path)))
    env = dict(os.environ, TMPDIR=fresh(work, "a-tmp"))
    result = measure.run([XLCONV], "%s\n%s\n\n" % (choice, folder), env=env, cwd=work, marker=log_texts.STARTED)
    result.converted = result.stderr.count(log_texts.DONE)
    result.outputs = folder
    return result


def batch_command(work, target):
    profile = "file://" + fresh(work, "profile")
    return [SOFFICE, "-env:UserInstallation=" + profile, "--headless", "--convert-to", target,
            "--outdir", fresh(work, "b-out")]


def run_batch(work, inputs, target):
    """soffice --convert-to over every input in one process, with a fresh profile."""
    argv = batch_command(work, target)
    env = dict(os.environ, TMPDIR=fresh(work, "b-tmp"))
    result = measure.run(argv + inputs, env=env)
    result.outputs = argv[-1]
    result.converted = len(os.listdir(result.outputs))
    return result


def run_loop(work, inputs, target):
    """A shell loop that starts soffice once per input (one fresh profile for the loop)."""
    argv = batch_command(work, target)
    script = 'out=$1; shift; for f in "$@"; do "%s" "$out" "$f" >/dev/null 2>&1; done' % '" "'.join(argv[:-1])
    env = dict(os.environ, TMPDIR=fresh(work, "c-tmp"))
    result = measure.run(["bash", "-c", script, "loop", argv[-1]] + inputs, env=env)
    result.outputs = argv[-1]
    result.converted = len(os.listdir(result.outputs))
    return result


def same_outputs(inputs, ours, theirs, extension):
    """Differences between xlconv's and the batch mode's output of every input."""
    differences = []
    cache = {}
    for path in inputs:
        name = stem(os.path.basename(path)) + "." + extension
        a, b = os.path.join(ours, name), os.path.join(theirs, name)
        if not (os.path.exists(a) and os.path.exists(b)):
            differences.append("%s: written by %s only" % (name, "xlconv" if os.path.exists(a) else
                                                          "batch mode" if os.path.exists(b) else "neither"))
            continue
        for p in (a, b):
            cache[p] = workbooks.read(p)
        difference = workbooks.first_difference(cache.pop(b), cache.pop(a))
        if difference:
            differences.append("%s: %s" % (name, difference))
    return differences


def convertible(work, sources, choice, target):
    """The sources both tools convert; the others are left out of the folders."""
    folder = fresh(work, "probe")
    for path in sources:
        shutil.copy(path, folder)
    copies = sorted(os.path.join(folder, os.path.basename(p)) for p in sources)
    ours = run_xlconv(work, copies, choice)
    theirs = run_batch(work, copies, target)
    kept, left_out = [], []
    for path in sources:
        name = stem(os.path.basename(path)) + "." + target
        by_a = os.path.exists(os.path.join(ours.outputs, name))
        by_b = os.path.exists(os.path.join(theirs.outputs, name))
        if by_a and by_b:
            kept.append(path)
        else:
            left_out.append((os.path.relpath(path, CORPUS), "xlconv" if by_a else "batch mode" if by_b else "none"))
    return kept, left_out


def folder_of(work, sources, size, extension):
    """size copies of the sources, in turn, under distinct names."""
    folder = fresh(work, "inputs-%d%s" % (size, extension.replace(".", "-")))
    inputs = []
    for i in range(size):
        source = sources[i % len(sources)]
        path = os.path.join(folder, "%04d-%s" % (i, os.path.basename(source)))
        shutil.copy(source, path)
        inputs.append(path)
    return inputs


def summary(results):
    def median(key):
        values = [key(r) for r in results if key(r) is not None]
        return statistics.median(values) if values else None

    return {
        "runs": len(results),
        "wall": median(lambda r: r.wall),
        "walls": [round(r.wall, 3) for r in results],
        "converted": min(r.converted for r in results),
        "engine_peak_mib": median(lambda r: r.engine_peak_kib / 1024.0),
        "engines": max(r.engines for r in results),
        "own_cpu": median(lambda r: r.own_cpu),
        "first_start": median(lambda r: r.marker_after),
        "failed_runs": sum(1 for r in results if r.returncode != 0),
    }


def main():
    if not os.access(XLCONV, os.X_OK):
        sys.exit("no xlconv at %s: build it first (bash bench/run.sh does)" % XLCONV)
    began = time.monotonic()
    facts = machine.describe(SOFFICE)
    work = tempfile.mkdtemp(prefix="xlconv-bench-")
    rows, left_out_all, checks = [], {}, {}
    try:
        for direction, choice, extension, target in DIRECTIONS:
            sources = workbooks.corpus_files(CORPUS, extension)
            sources, left_out = convertible(work, sources, choice, target)
            left_out_all[direction] = left_out
            log("%s: %d inputs from the corpus, left out %r" % (direction, len(sources), left_out))
            for size in SIZES:
                inputs = folder_of(work, sources, size, extension)
                runs = {"xlconv": [], "batch": [], "loop": []}
                runs_here = LARGE_RUNS if size >= LARGE else RUNS
                for i in range(max(runs_here, LOOP_RUNS if size == LOOP_SIZE else 0)):
                    if i < runs_here:
                        runs["xlconv"].append(run_xlconv(work, inputs, choice))
                        log("%s %d a: %.2f s" % (direction, size, runs["xlconv"][-1].wall))
                        runs["batch"].append(run_batch(work, inputs, target))
                        log("%s %d b: %.2f s" % (direction, size, runs["batch"][-1].wall))
                        if i == 0:
                            differences = same_outputs(inputs, runs["xlconv"][0].outputs, runs["batch"][0].outputs,
                                                       target)
                            checks["%s %d" % (direction, size)] = differences
                            log("%s %d: %d outputs differ" % (direction, size, len(differences)))
                    if size == LOOP_SIZE and i < LOOP_RUNS:
                        runs["loop"].append(run_loop(work, inputs, target))
                        log("%s %d c: %.2f s" % (direction, size, runs["loop"][-1].wall))
                for tool, results in runs.items():
                    if results:
                        rows.append(dict(summary(results), direction=direction, size=size, tool=tool))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    facts["bench_minutes"] = round((time.monotonic() - began) / 60.0, 1)
    facts["load_after"] = machine.load()
    results = os.path.join(HERE, "results")
    os.makedirs(results, exist_ok=True)
    data = {"machine": facts, "rows": rows, "left_out": left_out_all, "differences": checks,
            "runs": RUNS, "large_runs": LARGE_RUNS, "loop_runs": LOOP_RUNS}
    with open(os.path.join(results, NAME + ".json"), "w") as f:
        json.dump(data, f, indent=1, ensure_ascii=False)
    report.write(data, os.path.join(results, NAME + ".md"), os.path.join(results, NAME + ".png"))
    log("done in %.1f minutes: bench/results/%s.md" % (facts["bench_minutes"], NAME))


if __name__ == "__main__":
    main()
