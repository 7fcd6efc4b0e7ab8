"""The heavy shapes report: the workbooks of tests/heavy_shapes.py (shapes that once made
xlconv's engine steps far slower than the batch mode) converted .xlsx to .xls by xlconv
after a change, by xlconv before it (optional) and by soffice's batch mode, each timed
without start-up (bench/fidelity/timed.py); per output whether xlrd opens it and, where
the source has a frozen pane, whether the .xls kept it (WINDOW2 and PANE records).
Usage: report.py RESULTS_FOLDER AFTER_BINARY [BEFORE_BINARY]
Environment: BENCH_RUNS (3), XLCONV_COMMIT and XLCONV_BEFORE_COMMIT (what each binary was
built from)."""
import json
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
for folder in ("bench/fidelity", "bench/losses", "tests"):
    sys.path.insert(0, os.path.join(REPO, folder))
import biff  # noqa: E402
import heavy_shapes  # noqa: E402
import openpyxl  # noqa: E402
import setting  # noqa: E402
import tables  # noqa: E402
import timed  # noqa: E402
import xlrd  # noqa: E402
from openpyxl.utils.cell import coordinate_from_string, column_index_from_string  # noqa: E402

TOOLS = ("soffice", "before", "after")


def _frozen(source):
    """{sheet name: its frozen pane's top left cell} of the source."""
    book = openpyxl.load_workbook(source)
    return {sheet.title: sheet.freeze_panes for sheet in book.worksheets if sheet.freeze_panes}


def _split(cell):
    """The frozen columns and rows of a pane whose top left cell is cell (C3: 2, 2)."""
    letters, row = coordinate_from_string(cell)
    return column_index_from_string(letters) - 1, row - 1


def _opened(output):
    if output is None:
        return None, "no output"
    try:
        book = xlrd.open_workbook(output)  # every sheet's cells read
        return True, "%d sheets" % book.nsheets
    except Exception as error:  # any reader failure is the answer
        return False, "%s: %s" % (type(error).__name__, error)


def _panes_kept(output, frozen):
    """The source's frozen panes that the .xls lacks, as "sheet C3" texts (None: nothing to check)."""
    if output is None or not frozen:
        return None
    try:
        sheets = {s.name: s for s in biff.Workbook(output).sheets}
    except Exception as error:
        return ["unreadable: %s" % error]
    return ["%s %s" % (name, cell) for name, cell in frozen.items()
            if name not in sheets or biff.frozen_split(sheets[name]) != _split(cell)]


def _run(tool, binary, inputs, place):
    if tool == "soffice":
        return timed.soffice_batch(inputs, "xlsx", setting.WARMUPS["xlsx"], place)
    return timed.xlconv_folder(binary, inputs, "xlsx", setting.WARMUPS["xlsx"], place)


def measure(binaries, inputs, work):
    """{tool: {"seconds": {input: [s...]}, "first": Run, "runs": [...]}}, the tools taken in
    turn within each run so that a busy spell of the machine falls on all of them."""
    found = {tool: {"seconds": {s: [] for s in inputs}, "first": None, "runs": []} for tool in binaries}
    order = inputs
    for number in range(setting.RUNS):
        for tool in (t for t in ("after", "before", "soffice") if t in binaries):
            place = os.path.join(work, "first" if number == 0 else "again", tool)
            # soffice takes the workbooks in the order xlconv met them (each time holds the
            # closing of the one before).
            run = _run(tool, binaries[tool], order if tool == "soffice" else inputs, place)
            if tool == "after":
                order = run.order
            for source, seconds in run.seconds.items():
                if seconds is not None:
                    found[tool]["seconds"][source].append(seconds)
            found[tool]["first"] = found[tool]["first"] or run
            found[tool]["runs"].append({"wall": run.wall, "startup": run.startup, "measured": run.measured(),
                                        "restarts": run.restarts})
            setting.say("run %d/%d %s: %.1f s wall, %.1f s start-up, %.1f s measured"
                        % (number + 1, setting.RUNS, tool, run.wall, run.startup or 0, run.measured()))
            if number > 0:
                shutil.rmtree(place, ignore_errors=True)
    return found


def workbooks(found, inputs):
    books = []
    for source in inputs:
        frozen = _frozen(source)
        book = {"name": os.path.basename(source), "size": os.path.getsize(source),
                "frozen": frozen, "tools": {}}
        for tool, summary in found.items():
            output = summary["first"].outputs.get(source)
            opened, detail = _opened(output)
            missing = _panes_kept(output, frozen)
            times = summary["seconds"][source]
            book["tools"][tool] = {
                "seconds": [round(s, 4) for s in times], "median": statistics.median(times) if times else None,
                "output": output is not None, "failure": summary["first"].failures.get(source),
                "opened": opened, "opened_detail": detail,
                "panes_kept": None if missing is None else not missing, "panes_missing": missing}
        books.append(book)
    return books


def _opened_cell(t):
    if t is None:
        return "—"
    if t["opened"]:
        return "yes"
    return "no (%s)" % (t["failure"] or t["opened_detail"]).replace("|", "\\|")


def _pane_cell(book, t):
    if t is None:
        return "—"
    if t["panes_kept"] is None:
        return "no output"
    return "kept" if t["panes_kept"] else "lost (%s)" % ", ".join(t["panes_missing"])


def markdown(data):
    lines = ["# Heavy shapes: time per workbook, before and after", "",
             "The workbooks of `tests/heavy_shapes.py`, shapes that once made xlconv's steps inside the engine far "
             "slower than soffice's batch mode: pictures-and-pane.xlsx (16 sheets, one frozen pane, 23 PNG and "
             "JPEG pictures, 172 cell formats), many-cells.xlsx (3 sheets, 55,629 cells in 15 cell formats "
             "alternating by row and column, no formula), text-formulas.xlsx (5 sheets, 7,274 formulas, 2,174 "
             "of them with text results, 90 cell formats). Each converted .xlsx to .xls by soffice's batch mode, "
             "by xlconv before a change and by xlconv after it. Made by `bench/shapes/run.sh`.", ""]
    lines += tables.setting(data) + [""]
    lines += ["Binaries: " + "; ".join(
        "%s `%s` (written %s%s)" % (tool, b["path"], b["built"],
                                    ", WRITTEN AGAIN during the run at %s" % b["changed"] if "changed" in b else "")
        for tool, b in data["binaries"].items()) + ".", "",
              tables.METHOD + " The tools take turns within each run; the folder holds the warm-up "
              "and the three workbooks.", "",
              "Opened: xlrd 1.2 opens the output. Frozen pane: the .xls's sheet of that name has WINDOW2 with "
              "fFrozen and a PANE record splitting at the source's cell (bench/losses/biff.py). Ratios are of "
              "the medians.", "",
              "| workbook | size KiB | soffice s | before s | after s | after / soffice | before / soffice | "
              "opened soffice / before / after | frozen pane soffice / before / after |",
              "|---|---|---|---|---|---|---|---|---|"]
    for book in data["workbooks"]:
        t = {tool: book["tools"].get(tool) for tool in TOOLS}
        median = {tool: t[tool]["median"] if t[tool] else None for tool in TOOLS}
        lines.append("| %s | %.1f | %s | %s | %s | %s | %s | %s | %s |" % (
            book["name"], book["size"] / 1024.0, tables.seconds(median["soffice"], 2),
            tables.seconds(median["before"], 2), tables.seconds(median["after"], 2),
            tables.seconds(tables.ratio(median["after"], median["soffice"]), 2),
            tables.seconds(tables.ratio(median["before"], median["soffice"]), 2),
            " / ".join(_opened_cell(t[tool]) for tool in TOOLS),
            " / ".join(_pane_cell(book, t[tool]) for tool in TOOLS) if book["frozen"] else "no pane in the source"))
    lines += ["", "Each run's times (s), in run order:", "",
              "| workbook | soffice | before | after |", "|---|---|---|---|"]
    for book in data["workbooks"]:
        lines.append("| %s | %s |" % (book["name"], " | ".join(
            ", ".join("%.2f" % s for s in book["tools"][tool]["seconds"]) if tool in book["tools"] else "—"
            for tool in TOOLS)))
    lines += ["", "## Timing check", "",
              "The workbooks' times add up to about the wall time less the start-up (medians over the runs).", "",
              "| tool | wall s | start-up s (to warm-up done) | sum of workbooks s | restarts |", "|---|---|---|---|---|"]
    for tool in TOOLS:
        runs = data["tool_runs"].get(tool)
        if runs:
            lines.append("| %s | %.2f | %.2f | %.2f | %d |" % (
                tool, statistics.median(r["wall"] for r in runs),
                statistics.median(r["startup"] or 0 for r in runs),
                statistics.median(r["measured"] for r in runs), sum(r["restarts"] for r in runs)))
    return "\n".join(lines) + "\n"


def _written(path):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(os.path.getmtime(path)))


def main():
    results = os.path.abspath(sys.argv[1])
    binaries = {"after": os.path.abspath(sys.argv[2])}
    if len(sys.argv) > 3 and sys.argv[3]:
        binaries["before"] = os.path.abspath(sys.argv[3])
    binaries["soffice"] = None
    began = time.monotonic()
    data = setting.describe()
    before = os.environ.get("XLCONV_BEFORE_COMMIT", "unknown")
    data["commit"] = "%s (after)" % data["commit"] + (", %s (before)" % before if "before" in binaries else "")
    data["binaries"] = {tool: {"path": path, "built": _written(path)} for tool, path in binaries.items() if path}
    work = tempfile.mkdtemp(prefix="xlconv-shapes-")
    try:
        os.makedirs(os.path.join(work, "stage"))
        setting.say("building the shapes")
        inputs = heavy_shapes.build(os.path.join(work, "stage"))
        found = measure(binaries, inputs, work)
        setting.say("reading the outputs")
        data["workbooks"] = workbooks(found, inputs)
        data["tool_runs"] = {tool: summary["runs"] for tool, summary in found.items()}
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for b in data["binaries"].values():
        if _written(b["path"]) != b["built"]:
            b["changed"] = _written(b["path"])
    data["minutes"] = round((time.monotonic() - began) / 60.0, 1)
    data["machine"]["load_after"] = setting.machine.load()
    with open(os.path.join(results, "shapes.json"), "w") as f:
        json.dump(data, f, indent=1, ensure_ascii=False)
    with open(os.path.join(results, "shapes.md"), "w") as f:
        f.write(markdown(data))
    setting.say("done in %.1f minutes: %s" % (data["minutes"], os.path.join(results, "shapes.md")))


if __name__ == "__main__":
    main()
