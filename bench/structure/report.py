"""Writes bench/results/structure.md and structure.tsv from a run of run.sh: structure.py's
tables (A = xlconv, B = soffice), the workbooks and features where xlconv keeps fewer items
than soffice, the outputs only one tool wrote, and what xlconv's outputs still lack.
Usage: report.py WORK XLCONV_BINARY COMMIT RESULTS_FOLDER CORPUS..."""
import csv
import os
import re
import subprocess
import sys
import time

import causes

DIRECTION = {".xls -> .xlsx": "xls → xlsx", ".xlsx -> .xls": "xlsx → xls"}
LOSS_LINE = re.compile(r"文档\[(?P<path>[^\]]*)\]保存为 xlsx? 后会丢失：(?P<what>.*?)\s*$")
ERROR_LINE = re.compile(r"^\[ERROR\]\[[^\]]*\] (?P<text>.*)$")
COPY_NAME = re.compile(r"[A-Za-z0-9._-]+/[A-Za-z0-9._-]+")
SHORT = 220  # characters of a first difference shown in the lists


def read_names(work):
    """structure.py's name of a copy (<corpus>-<ext>/<file>) -> the corpus path."""
    with open(os.path.join(work, "names.tsv"), encoding="utf-8") as f:
        return dict(line.rstrip("\n").split("\t") for line in f if line.strip())


def read_logs(work):
    """Per copy (structure.py's name): xlconv's loss warnings and its ERROR lines."""
    warned, errors = {}, {}
    logs = os.path.join(work, "logs")
    for log in sorted(os.listdir(logs)):
        if not log.startswith("xlconv-"):
            continue
        with open(os.path.join(logs, log), encoding="utf-8", errors="replace") as f:
            for line in f:
                m = LOSS_LINE.search(line)
                if m:
                    warned.setdefault(copy_of(work, m.group("path")), []).append(m.group("what"))
                    continue
                m = ERROR_LINE.match(line)
                if m:
                    for path in re.findall(r"\[([^\[\]]+)\]", m.group("text")):
                        if path.startswith(os.path.join(work, "xlconv")):
                            errors.setdefault(copy_of(work, path), []).append(m.group("text").strip())
    return warned, errors


def copy_of(work, path):
    """WORK/xlconv/<tag>/<file> -> <tag>/<file>."""
    return os.path.relpath(path, os.path.join(work, "xlconv"))


def read_rows(work):
    with open(os.path.join(work, "structure.tsv"), encoding="utf-8", newline="") as f:
        return list(csv.DictReader(f, delimiter="\t", quoting=csv.QUOTE_NONE))


def read_runs(work):
    with open(os.path.join(work, "runs.tsv"), encoding="utf-8", newline="") as f:
        return list(csv.DictReader(f, delimiter="\t", quoting=csv.QUOTE_NONE))


def cell(text, limit=SHORT):
    """A table cell in code: cut to limit characters, pipes escaped, no backticks."""
    text = text if len(text) <= limit else text[:limit] + "…"
    return "`%s`" % text.replace("`", "'").replace("|", "\\|") if text else ""


def plain(text):
    return text.replace("|", "\\|")


def tables(work, names):
    """structure.py's output, with A and B named and the copies named by their corpus path."""
    with open(os.path.join(work, "table.md"), encoding="utf-8") as f:
        text = f.read()
    text = text.replace("(A = %s, B = %s)" % (os.path.join(work, "xlconv"), os.path.join(work, "soffice")),
                        "(A = xlconv, B = soffice)")
    text = text.replace("| kept in A | kept in B | workbooks where A keeps fewer than B | the reverse |",
                        "| kept in A (xlconv) | kept in B (soffice) | workbooks where xlconv keeps fewer than "
                        "soffice | the reverse |")
    text = text.replace(" in A, ", " in A (xlconv), ").replace(" in B: ", " in B (soffice): ")
    text = text.replace("Outputs of A unreadable", "Outputs of xlconv unreadable")
    text = text.replace("Outputs of B unreadable", "Outputs of soffice unreadable")
    lines = []
    for line in text.splitlines():
        if line.startswith("### "):
            line = "### " + line[4:].replace(".xls -> .xlsx", ".xls → .xlsx").replace(".xlsx -> .xls", ".xlsx → .xls")
        elif not line.startswith("|"):
            line = COPY_NAME.sub(lambda m: names.get(m.group(0), m.group(0)), line)
            if line.startswith(("Sources", "Unreadable", "Outputs", "Not measured")):
                line = "\n" + line + "\n"  # a paragraph of its own, not a row of the table above
        lines.append(line)
    return re.sub(r"\n{3,}", "\n\n", "\n".join(lines)).rstrip() + "\n"


def outputs_of_one(work, names, errors):
    """Sources that only one of the tools, or neither, converted."""
    one, neither = [], []
    for copy in sorted(names):
        tag, name = copy.split("/")
        target = "xlsx" if name.endswith(".xls") else "xls"
        output = os.path.splitext(name)[0] + "." + target
        a = os.path.exists(os.path.join(work, "xlconv", tag, output))
        b = os.path.exists(os.path.join(work, "soffice", tag, output))
        if a and b:
            continue
        if not a and not b:
            neither.append(names[copy])
        else:
            said = "; ".join(errors.get(copy, [])).replace(work + "/", "WORK/") if b else ""
            one.append((names[copy], "soffice" if b else "xlconv", said))
    return one, neither


def soffice_version():
    try:
        done = subprocess.run(["/usr/lib/libreoffice/program/soffice", "--version"], capture_output=True,
                              text=True, timeout=60)
        return done.stdout.strip() or "unknown"
    except (OSError, subprocess.TimeoutExpired):
        return "unknown"


def markdown(work, binary, commit, corpora, rows, runs, names, warned, errors):
    def where(row):
        return names.get(row["source"], row["source"]), DIRECTION.get(row["direction"], row["direction"])

    def folders(row):
        tag = row["source"].split("/")[0]
        return os.path.join(work, "src", tag), os.path.join(work, "xlconv", tag)

    def shown(text):
        return text.replace(work + "/", "WORK/")

    out = []
    built = time.strftime("%Y-%m-%d %H:%M", time.localtime(os.path.getmtime(binary)))
    out.append("# Structure and formatting kept: xlconv and soffice --convert-to, %s, `%s`, commit %s"
               % (time.strftime("%Y-%m-%d"), binary, commit))
    out.append("")
    out.append("Every workbook of %s converted both ways by `%s` (built %s; one folder run per corpus and "
               "direction, `printf '1\\n<folder>\\n\\n' | xlconv`, `2` for .xlsx) and by LibreOffice's batch "
               "mode (%s; `soffice --headless --convert-to xlsx|xls --outdir OUT FILES...`, one process per "
               "corpus and direction, each with a fresh `-env:UserInstallation`), on copies named after their "
               "corpus path. Every output compared with its source by "
               "`/work/shared/tools/structure/structure.py --table` (A = xlconv, B = soffice): per feature, the "
               "items the source has and how many of them each output keeps. Cell values are not compared "
               "here (`bench/fidelity`). Report of %s; `structure.tsv` beside this file holds structure.py's "
               "row per workbook and feature (the first column the corpus path; `WORK` is the run's "
               "temporary folder)."
               % (", ".join("`%s`" % c for c in corpora), binary, built, soffice_version(),
                  time.strftime("%Y-%m-%d %H:%M"), ))
    out.append("")
    fewer = [r for r in rows if int(r["kept_A"]) < int(r["kept_B"])]
    more = [r for r in rows if int(r["kept_B"]) < int(r["kept_A"])]
    out.append("xlconv keeps fewer items than soffice in %d workbook and feature pair(s)%s; soffice fewer than "
               "xlconv in %d%s." % (
                   len(fewer), " (%s)" % ", ".join(sorted({r["feature"] for r in fewer})) if fewer else "",
                   len(more), " (%s)" % ", ".join(sorted({r["feature"] for r in more})) if more else ""))
    out.append("")
    out.append("| corpus | direction | workbooks | outputs of xlconv | outputs of soffice | exit codes |")
    out.append("| --- | --- | ---: | ---: | ---: | --- |")
    for run in runs:
        out.append("| %s | %s | %s | %s | %s | %s, %s |" % (
            run["corpus"], run["direction"].replace("->", "→"), run["workbooks"], run["xlconv_outputs"],
            run["soffice_outputs"], run["xlconv_exit"], run["soffice_exit"]))
    out.append("")

    out.append("## structure.py's tables")
    out.append("")
    out.append("Only sources with an output of both tools are counted: structure.py's first lines below name "
               "the others, and the sources it could not read (\"Outputs only one tool wrote\" says what xlconv "
               "said of them). An item is kept when the output has it equal (structure.py's README says per "
               "feature what that means).")
    out.append("")
    out.append(tables(work, names))

    out.append("## Where xlconv keeps fewer items than soffice")
    out.append("")
    if not fewer:
        out.append("None.")
    else:
        out.append("| workbook | direction | feature | items | kept by xlconv | kept by soffice | xlconv's first "
                   "difference | soffice's first difference | cause |")
        out.append("| --- | --- | --- | ---: | ---: | ---: | --- | --- | --- |")
        for r in fewer:
            name, direction = where(r)
            out.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
                plain(name), direction, r["feature"], r["source_items"], r["kept_A"], r["kept_B"],
                cell(shown(r["first_difference_A"])), cell(shown(r["first_difference_B"])),
                causes.cause(name, r["feature"], r["first_difference_A"], *folders(r))))
    out.append("")
    out.append("structure.py resolves a relative file link against the folder of the workbook that holds it: "
               "`WORK/src/<corpus>-<ext>/` for a source, `WORK/xlconv/<corpus>-<ext>/` and "
               "`WORK/soffice/<corpus>-<ext>/` for the outputs (`WORK` was `%s`); so a link kept as it was "
               "names the same file in all three." % work)
    out.append("")
    out.append("The reverse (soffice keeps fewer than xlconv): %s." % (
        "none" if not more else "; ".join("%s (%s), %s: %s of %s against %s" % (
            where(r)[0], where(r)[1], r["feature"], r["kept_B"], r["source_items"], r["kept_A"]) for r in more)))
    out.append("")

    one, neither = outputs_of_one(work, names, errors)
    out.append("## Outputs only one tool wrote")
    out.append("")
    if one:
        out.append("| workbook | written by | what xlconv said |")
        out.append("| --- | --- | --- |")
        for name, tool, said in one:
            out.append("| %s | %s | %s |" % (plain(name), tool, plain(said)))
    else:
        out.append("None.")
    out.append("")
    out.append("Neither tool wrote an output of %d source(s): %s." % (len(neither), ", ".join(neither) or "-"))
    out.append("")

    losses = [r for r in rows if int(r["kept_A"]) < int(r["source_items"])]
    out.append("## What xlconv's outputs still lack, per feature")
    out.append("")
    out.append("Every workbook and feature where xlconv's output keeps fewer items than its source has, with "
               "structure.py's first difference, what soffice's output keeps of the same items, and the loss "
               "warnings xlconv gave for the workbook (its `保存为 … 后会丢失：` lines). %d in all." % len(losses))
    out.append("")
    order = []
    for r in rows:
        if r["feature"] not in order:
            order.append(r["feature"])
    for feature in order:
        group = [r for r in losses if r["feature"] == feature]
        if not group:
            continue
        out.append("### %s (%d workbook%s)" % (feature, len(group), "s" if len(group) > 1 else ""))
        out.append("")
        out.append("| workbook | direction | kept by xlconv / soffice / items | first difference | cause | "
                   "xlconv warned |")
        out.append("| --- | --- | --- | --- | --- | --- |")
        for r in group:
            name, direction = where(r)
            out.append("| %s | %s | %s / %s / %s | %s | %s | %s |" % (
                plain(name), direction, r["kept_A"], r["kept_B"], r["source_items"],
                cell(shown(r["first_difference_A"])), causes.cause(name, feature, r["first_difference_A"], *folders(r)),
                plain("; ".join(warned.get(r["source"], [])) or "-")))
        out.append("")
    return "\n".join(out).rstrip() + "\n"


def write_tsv(path, work, rows, names):
    fields = ["workbook"] + list(rows[0].keys()) if rows else ["workbook"]
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write("\t".join(fields) + "\n")
        for r in rows:
            values = [names.get(r["source"], r["source"])] + [r[k] for k in fields[1:]]
            f.write("\t".join(v.replace(work + "/", "WORK/") for v in values) + "\n")


def main():
    work, binary, commit, results = sys.argv[1:5]
    corpora = sys.argv[5:]
    names = read_names(work)
    warned, errors = read_logs(work)
    rows = read_rows(work)
    os.makedirs(results, exist_ok=True)
    with open(os.path.join(results, "structure.md"), "w", encoding="utf-8") as f:
        f.write(markdown(work, binary, commit, corpora, rows, read_runs(work), names, warned, errors))
    write_tsv(os.path.join(results, "structure.tsv"), work, rows, names)


if __name__ == "__main__":
    main()
