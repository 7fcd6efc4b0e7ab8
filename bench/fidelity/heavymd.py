"""heavy.md and heavy.png from heavy.json's data."""
import math

import repeat
import tables

import heavy_layout


def _values(tool):
    return "`%s`" % tool["verdict"] if tool["cause"] else tool["verdict"] or "not compared"


def _growth(smaller, larger, tool):
    """The power of the formula cells that the time grew with from the smaller size: 1 is
    linear, 2 quadratic."""
    a, b = smaller["tools"][tool]["median"], larger["tools"][tool]["median"]
    if not a or not b:
        return None
    return math.log(b / a) / math.log(larger["formula_cells"] / smaller["formula_cells"])


def _direction(extension, found):
    lines = ["## .%s to .%s" % (extension, found["target"]), "",
             "| formula cells | size KiB | xlconv s | soffice s | ratio | xlconv − soffice per formula cell µs | "
             "growth xlconv / soffice | xlconv values | soffice values | cause |", "|---|---|---|---|---|---|---|---|---|---|"]
    previous = None
    for book in found["workbooks"]:
        x, s = book["tools"]["xlconv"], book["tools"]["soffice"]
        extra = (x["median"] - s["median"]) / book["formula_cells"] * 1e6 \
            if x["median"] is not None and s["median"] is not None else None
        causes = sorted({"%s: %s" % tuple(t["cause"]) for t in book["tools"].values() if t["cause"]})
        growth = " / ".join(tables.seconds(_growth(previous, book, tool), 2) for tool in repeat.TOOLS) \
            if previous else "—"
        lines.append("| %d | %.0f | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            book["formula_cells"], book["size"] / 1024.0, tables.seconds(x["median"], 2),
            tables.seconds(s["median"], 2), tables.seconds(tables.ratio(x["median"], s["median"]), 2),
            tables.seconds(extra, 1), growth, _values(x), _values(s), "; ".join(causes)))
        previous = book
    return lines + [""]


def markdown(data):
    directions = data["directions"]
    lines = ["# Heavy workbooks: time and values", "",
             "Workbooks made by the benchmark at %s formula cells (bench/fidelity/heavy_make.py, through LibreOffice "
             "itself so that every formula carries its cached result; made once per size and kept in the build "
             "folder). Sheet Calc has one row per %d formula cells: numbers (arithmetic, ROUND/SQRT), long texts "
             "(REPT, concatenation, TEXT, IF/UPPER), logical results (AND/ISODD, a comparison, ISNUMBER/SEARCH) and "
             "lookups into sheet Data (%d rows; VLOOKUP, INDEX+MATCH, a text built from a lookup); sheet Pivot "
             "holds a DataPilot table over Data. Each is stored as .xls (MS Excel 97) and .xlsx (Calc MS Excel "
             "2007 XML) and converted the other way by xlconv and by soffice's batch mode. Made by "
             "`bench/fidelity/run.sh` (part `heavy`)." % (", ".join("{:,}".format(n) for n in data["sizes"]),
                                                         heavy_layout.PER_ROW, heavy_layout.DATA_ROWS), ""]
    lines += tables.setting(data) + ["", tables.METHOD + " Here the folder holds the warm-up and one workbook of "
                                     "each size.", "",
                                     "Values are compared as in wide.md (bench/fidelity/compare.py). The cost per "
                                     "formula cell is (xlconv − soffice) / formula cells, from the medians; the "
                                     "growth is the power of the formula cells each tool's time grew with from the "
                                     "size before (1: linear, 2: quadratic).", ""]
    for extension, found in directions.items():
        lines += _direction(extension, found)
    lines += ["## Timing check", "", tables.CHECK, ""] + tables.check(
        [(".%s to .%s" % (e, f["target"]), f) for e, f in directions.items()], repeat.TOOLS, "direction") + [""]
    return "\n".join(lines) + "\n"


def plot(data, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    figure, axes = plt.subplots(figsize=(7, 4.5))
    styles = {"xlconv": "o-", "soffice": "s--"}
    for (extension, found), colour in zip(data["directions"].items(), ("tab:blue", "tab:red")):
        for tool in repeat.TOOLS:
            points = [(b["formula_cells"], b["tools"][tool]["median"]) for b in found["workbooks"]
                      if b["tools"][tool]["median"] is not None]
            axes.plot([p[0] for p in points], [p[1] for p in points], styles[tool], color=colour,
                      label="%s, .%s to .%s" % (tool, extension, found["target"]))
    axes.set_xscale("log")
    axes.set_yscale("log")
    axes.set_xlabel("formula cells")
    axes.set_ylabel("seconds (median, without start-up)")
    axes.set_title("Heavy workbooks: conversion time")
    axes.grid(True, which="both", alpha=0.3)
    axes.legend()
    figure.tight_layout()
    figure.savefig(path, dpi=100)
