"""Stages copies of the corpora's workbooks and converts them both ways with xlconv and with
soffice's batch mode, in the folder layout structure.py --table reads.
Usage: convert.py XLCONV_BINARY WORK CORPUS...

WORK/src/<corpus>-<ext>/<name>.<ext>   the copies (name: the corpus-relative path, folders
                                       joined by '-', other characters than letters, digits,
                                       '.', '_', '-' as '_'; the extension in lower case)
WORK/xlconv/<corpus>-<ext>/<name>.<other ext>    xlconv's outputs (folder runs)
WORK/soffice/<corpus>-<ext>/<name>.<other ext>   soffice's outputs (one process per folder)
WORK/names.tsv      copy (as structure.py names it) -> corpus path, one a line
WORK/runs.tsv       corpus, direction, workbooks, outputs of xlconv, of soffice, exit codes
WORK/logs/          each run's standard error"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from corpus_copies import DIRECTIONS, safe_name  # noqa: E402

SOFFICE = "/usr/lib/libreoffice/program/soffice"
TIMEOUT = 1800  # seconds for one folder run


def stage(corpus, label, src):
    """{extension: [copy name]}; writes the copies into src/<label>-<extension>/ and returns
    the names file's lines."""
    groups = {source: [] for source, _, _ in DIRECTIONS}
    taken = {source: set() for source in groups}
    names = []
    for folder, subfolders, files in os.walk(corpus):
        subfolders.sort()
        for name in sorted(files):
            extension = os.path.splitext(name)[1].lower().lstrip(".")
            if extension not in groups:
                continue
            relative = os.path.relpath(os.path.join(folder, name), corpus)
            target = os.path.join(src, "%s-%s" % (label, extension))
            os.makedirs(target, exist_ok=True)
            copy = safe_name(relative, extension, taken[extension])
            shutil.copyfile(os.path.join(folder, name), os.path.join(target, copy))
            os.chmod(os.path.join(target, copy), 0o644)
            groups[extension].append(copy)
            names.append("%s-%s/%s\t%s/%s" % (label, extension, copy, label, relative.replace(os.sep, "/")))
    return groups, names


def run(argv, log, stdin=None, env=None):
    """Runs argv in a process group of its own, its standard error into log; on a time-out
    the group is ended. The exit code, or "timeout"."""
    with open(log, "wb") as err:
        process = subprocess.Popen(argv, stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=err, start_new_session=True, env=env)
        try:
            process.communicate(stdin, timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, 9)
            process.wait()
            return "timeout"
    return str(process.returncode)


def with_xlconv(binary, inputs, folder, choice, work, tag):
    """A folder run on copies in folder (the outputs are written beside them); the copies are
    removed afterwards, so that the folder holds the outputs alone."""
    os.makedirs(folder)
    for path in inputs:
        shutil.copyfile(path, os.path.join(folder, os.path.basename(path)))
    tmp = os.path.join(work, "tmp", tag)  # a fresh TMPDIR: a fresh engine profile
    os.makedirs(tmp)
    log = os.path.join(work, "logs", "xlconv-%s.txt" % tag)
    status = run([binary], log, ("%d\n%s\n\n" % (choice, folder)).encode(), dict(os.environ, TMPDIR=tmp))
    for path in inputs:
        copy = os.path.join(folder, os.path.basename(path))
        if os.path.exists(copy):
            os.remove(copy)
    return status


def with_soffice(inputs, folder, target, work, tag):
    """One batch-mode process for all inputs, with a profile folder of its own."""
    os.makedirs(folder)
    profile = os.path.join(work, "profiles", tag)
    os.makedirs(profile)
    log = os.path.join(work, "logs", "soffice-%s.txt" % tag)
    return run([SOFFICE, "-env:UserInstallation=file://" + profile, "--headless", "--convert-to", target,
                "--outdir", folder] + inputs, log)


def count(folder, names, target):
    return sum(1 for n in names if os.path.exists(os.path.join(folder, os.path.splitext(n)[0] + "." + target)))


def main():
    binary, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    corpora = [os.path.abspath(c) for c in sys.argv[3:]]
    for sub in ("src", "xlconv", "soffice", "logs", "tmp", "profiles"):
        os.makedirs(os.path.join(work, sub))
    names, runs = [], []
    for corpus in corpora:
        label = os.path.basename(corpus.rstrip("/"))
        groups, lines = stage(corpus, label, os.path.join(work, "src"))
        names += lines
        for source, target, choice in DIRECTIONS:
            if not groups[source]:
                continue
            tag = "%s-%s" % (label, source)
            inputs = [os.path.join(work, "src", tag, n) for n in groups[source]]
            print("structure: %s, %d workbooks, %s -> %s: xlconv" % (label, len(inputs), source, target),
                  file=sys.stderr, flush=True)
            a = with_xlconv(binary, inputs, os.path.join(work, "xlconv", tag), choice, work, tag)
            print("structure: %s, %s -> %s: soffice" % (label, source, target), file=sys.stderr, flush=True)
            b = with_soffice(inputs, os.path.join(work, "soffice", tag), target, work, tag)
            runs.append("\t".join([label, "%s -> %s" % (source, target), str(len(inputs)),
                                   str(count(os.path.join(work, "xlconv", tag), groups[source], target)),
                                   str(count(os.path.join(work, "soffice", tag), groups[source], target)), a, b]))
    with open(os.path.join(work, "names.tsv"), "w") as f:
        f.write("".join(line + "\n" for line in names))
    with open(os.path.join(work, "runs.tsv"), "w") as f:
        f.write("corpus\tdirection\tworkbooks\txlconv_outputs\tsoffice_outputs\txlconv_exit\tsoffice_exit\n")
        f.write("".join(line + "\n" for line in runs))


if __name__ == "__main__":
    main()
