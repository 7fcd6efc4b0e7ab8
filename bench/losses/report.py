"""The loss report: every workbook of the corpora converted by xlconv both ways (one folder
run per corpus and direction, on copies), its WARNING lines about losses set against what
the readers of this folder find lost in the output.
Usage: report.py XLCONV_BINARY RESULTS_FOLDER CORPUS...
Environment: LOSSES_WORK (a folder to keep the copies, outputs and logs in; default a
temporary one, removed at the end), LOSSES_STRUCTURE (1: also run
../shared/tools/structure/structure.py on every pair; 0 skips it)."""
import json
import multiprocessing
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import features  # noqa: E402
import losses_md  # noqa: E402
from corpus_copies import DIRECTIONS, safe_name  # noqa: E402

LOSS_LINE = re.compile(r"^\[WARNING\]\[[^\]]*\] 文档\[(?P<path>.*)\]保存为 (?P<target>xlsx?) 后会丢失："
                       r"(?P<what>[^（]*)(?:（(?P<where>.*)）)?\s*$")
LOG_LINE = re.compile(r"^\[(?P<level>INFO|WARNING|ERROR)\]\[[^\]]*\] (?P<text>.*)$")
STRUCTURE = "/work/shared/tools/structure/structure.py"

def stage(corpus, label, work):
    """{source extension: {copy path: corpus name}}: the workbooks under corpus copied into
    one folder per extension."""
    groups = {source: {} for source, _, _ in DIRECTIONS}
    taken = {source: set() for source in groups}
    for folder, subfolders, files in os.walk(corpus):
        subfolders.sort()
        for name in sorted(files):
            extension = os.path.splitext(name)[1].lower().lstrip(".")
            if extension not in groups:
                continue
            relative = os.path.relpath(os.path.join(folder, name), corpus)
            target = os.path.join(work, "%s-%s" % (label, extension))
            os.makedirs(target, exist_ok=True)
            copy = os.path.join(target, safe_name(relative, extension, taken[extension]))
            shutil.copyfile(os.path.join(folder, name), copy)
            os.chmod(copy, 0o644)
            groups[extension][copy] = "%s/%s" % (label, relative.replace(os.sep, "/"))
    return groups


def run_xlconv(binary, folder, choice, work, tag):
    """One folder run: (wall seconds, stderr lines). A fresh TMPDIR gives a fresh engine profile."""
    tmp = os.path.join(work, "tmp-" + tag)
    os.makedirs(tmp)
    log = os.path.join(work, "log-%s.txt" % tag)
    began = time.monotonic()
    with open(log, "wb") as err:
        subprocess.run([binary], input=("%d\n%s\n\n" % (choice, folder)).encode(), stdout=subprocess.DEVNULL,
                       stderr=err, timeout=3600, env=dict(os.environ, TMPDIR=tmp))
    wall = time.monotonic() - began
    with open(log, encoding="utf-8", errors="replace") as f:
        return wall, f.read().splitlines()


def read_log(lines, copies):
    """Per copy: {"warned": {feature key: where}, "unknown": [what], "other_warnings": [...],
    "errors": n}; and the loss lines that name no copy."""
    key_of = {(f.target, f.what): f.key for f in features.FEATURES}
    by_path = {os.path.realpath(c): c for c in copies}
    found = {c: {"warned": {}, "unknown": [], "other_warnings": [], "errors": 0} for c in copies}
    stray = []
    current = None  # the copy whose conversion is under way, for its ERROR lines
    for line in lines:
        m = LOSS_LINE.match(line)
        if m:
            copy = by_path.get(os.path.realpath(m.group("path")))
            if copy is None:
                stray.append(line)
                continue
            key = key_of.get((m.group("target"), m.group("what").strip()))
            if key is None:
                found[copy]["unknown"].append(m.group("what").strip())
            else:
                found[copy]["warned"][key] = m.group("where") or ""
            continue
        m = LOG_LINE.match(line)
        if not m:
            continue
        named = next((by_path[os.path.realpath(p)] for p in re.findall(r"\[([^\[\]]+)\]", m.group("text"))
                      if os.path.realpath(p) in by_path), None)
        if m.group("text").startswith("开始转换："):
            current = named
        if m.group("level") == "WARNING" and named:
            found[named]["other_warnings"].append(m.group("text"))
        elif m.group("level") == "ERROR" and (named or current):
            found[named or current]["errors"] += 1
    return found, stray


def measure(job):
    target, copy, output = job
    return features.measure_all(target, copy, output)


def structure_pair(pair):
    source, output = pair
    try:
        done = subprocess.run(["/usr/bin/python3", STRUCTURE, source, output], capture_output=True, text=True,
                              timeout=600, cwd=os.path.dirname(STRUCTURE))
        data = json.loads(done.stdout)
    except (subprocess.TimeoutExpired, ValueError) as error:
        return {"error": "%s" % type(error).__name__}
    return {k: data[k] for k in features.STRUCTURE_FEATURES if k in data}


def main():
    binary, results = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    corpora = [os.path.abspath(c) for c in sys.argv[3:]]
    if not os.access(binary, os.X_OK):
        sys.exit("no xlconv binary at %s (XLCONV_BIN)" % binary)
    keep = os.environ.get("LOSSES_WORK")
    work = os.path.realpath(keep or tempfile.mkdtemp(prefix="losses-"))
    if keep:
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
    data = {"binary": binary, "binary_time": time.strftime("%Y-%m-%d %H:%M", time.localtime(os.path.getmtime(binary))),
            "date": time.strftime("%Y-%m-%d %H:%M"), "corpora": corpora, "runs": [], "workbooks": [], "stray": []}
    try:
        for corpus in corpora:
            label = os.path.basename(corpus.rstrip("/"))
            groups = stage(corpus, label, work)
            for source, target, choice in DIRECTIONS:
                copies = groups[source]
                if not copies:
                    continue
                folder = os.path.dirname(next(iter(copies)))
                tag = "%s-%s" % (label, source)
                print("losses: %s, %d workbooks, %s -> %s" % (label, len(copies), source, target), file=sys.stderr)
                wall, lines = run_xlconv(binary, folder, choice, work, tag)
                logged, stray = read_log(lines, copies)
                data["stray"] += stray
                outputs = {c: os.path.splitext(c)[0] + "." + target for c in copies}
                outputs = {c: (o if os.path.exists(o) else None) for c, o in outputs.items()}
                data["runs"].append({"corpus": label, "source": source, "target": target, "workbooks": len(copies),
                                     "outputs": sum(1 for o in outputs.values() if o), "wall_s": round(wall, 2)})
                with multiprocessing.Pool(2) as pool:
                    measured = pool.map(measure, [(target, c, outputs[c]) for c in copies], chunksize=1)
                pairs = [(c, outputs[c]) for c in copies if outputs[c]]
                structure = {}
                if os.environ.get("LOSSES_STRUCTURE", "1") != "0":
                    with ThreadPoolExecutor(2) as pool:
                        structure = dict(zip([c for c, _ in pairs], pool.map(structure_pair, pairs)))
                for copy, (found, errors) in zip(copies, measured):
                    data["workbooks"].append({"name": copies[copy], "copy": os.path.basename(copy), "source": source,
                                              "target": target, "output": bool(outputs[copy]), "features": found,
                                              "readers": errors, "structure": structure.get(copy), **logged[copy]})
    finally:
        if not keep:
            shutil.rmtree(work, ignore_errors=True)
    os.makedirs(results, exist_ok=True)
    with open(os.path.join(results, "losses.json"), "w") as f:
        json.dump(data, f, ensure_ascii=False, indent=1)
    with open(os.path.join(results, "losses.md"), "w") as f:
        f.write(losses_md.markdown(data))


if __name__ == "__main__":
    main()
