"""wide.md from wide.json's data: a table per direction, totals, the slower workbooks."""
import os

import repeat
import tables

SLOWER = 1.1  # workbooks where xlconv takes this many times soffice's time or more are listed


def _values(tool):
    if tool["verdict"] is None:  # the source is not comparable
        return "not compared, " + ("output written" if tool["output"] else "no output: %s" % tool["failure"])
    return "`%s`" % tool["verdict"] if tool["cause"] else tool["verdict"]


def _cause(book):
    if not book["comparable"]:
        return "not comparable: " + book["reason"]
    found = {}  # cause -> the tools it explains
    for tool, t in book["tools"].items():
        if t["cause"]:
            found.setdefault("%s: %s" % tuple(t["cause"]), []).append(tool)
    parts = [text if len(tools) == len(book["tools"]) else "%s (%s)" % (text, ", ".join(tools))
             for text, tools in found.items()]
    return "; ".join(parts + sorted({n for t in book["tools"].values() for n in t["notes"]}))


def _cell(text):
    return text.replace("|", "\\|")


def _row(book):
    x, s = book["tools"]["xlconv"], book["tools"]["soffice"]
    r = tables.ratio(x["median"], s["median"])
    return "| %s | %.1f | %s | %s | %s | %s | %s | %s |" % (
        book["name"], book["size"] / 1024.0, tables.seconds(x["median"]), tables.seconds(s["median"]),
        tables.seconds(r, 2), _cell(_values(x)), _cell(_values(s)), _cell(_cause(book)))


def _direction(extension, found):
    lines = ["## .%s to .%s" % (extension, found["target"]), "",
             "| workbook | size KiB | xlconv s | soffice s | ratio | xlconv values | soffice values | cause |",
             "|---|---|---|---|---|---|---|---|"]
    return lines + [_row(b) for b in found["workbooks"]] + [""]


def _totals(directions):
    lines = ["## Totals", "",
             "| direction | comparable | xlconv equal | soffice equal | xlconv total s | soffice total s | "
             "ratio | largest workbook ratio |", "|---|---|---|---|---|---|---|---|"]
    slower = []
    for extension, found in directions.items():
        books = found["workbooks"]
        comparable = [b for b in books if b["comparable"]]
        total = {tool: sum(b["tools"][tool]["median"] or 0 for b in books) for tool in repeat.TOOLS}
        ratios = [(tables.ratio(b["tools"]["xlconv"]["median"], b["tools"]["soffice"]["median"]), b)
                  for b in books]
        ratios = sorted([(r, b) for r, b in ratios if r is not None], key=lambda p: -p[0])
        top = ratios[0] if ratios else (None, {"name": "—"})
        lines.append("| .%s to .%s | %d of %d | %s | %s | %.2f | %.2f | %s | %s (%s) |" % (
            extension, found["target"], len(comparable), len(books),
            tables.percent(sum(b["tools"]["xlconv"]["equal"] for b in comparable), len(comparable)),
            tables.percent(sum(b["tools"]["soffice"]["equal"] for b in comparable), len(comparable)),
            total["xlconv"], total["soffice"], tables.seconds(tables.ratio(total["xlconv"], total["soffice"]), 2),
            tables.seconds(top[0], 2), top[1]["name"]))
        slower += [(extension, found["target"], r, b) for r, b in ratios if r > SLOWER]
    lines += ["", "Totals are the sums of the workbooks' median times over the whole folder (failed workbooks "
              "too: a failure's time is the time the tool took to give up).", "",
              "### Workbooks where xlconv took more than %.1f times soffice's time" % SLOWER, "",
              "| direction | workbook | size KiB | xlconv s | soffice s | ratio |", "|---|---|---|---|---|---|"]
    for extension, target, r, b in slower:
        lines.append("| .%s to .%s | %s | %.1f | %s | %s | %.2f |" % (
            extension, target, b["name"], b["size"] / 1024.0, tables.seconds(b["tools"]["xlconv"]["median"]),
            tables.seconds(b["tools"]["soffice"]["median"]), r))
    return lines + [""]


def markdown(data):
    directions = data["directions"]
    upper = [b["name"] for f in directions.values() for b in f["workbooks"]
             if os.path.splitext(b["name"])[1] not in (".xls", ".xlsx")]
    lines = ["# Fidelity and time on the wide corpus", "",
             "Every workbook of `%s` (%d workbooks from other projects' test suites; see its README) converted "
             "by xlconv and by soffice's batch mode, both directions: .xls sources to .xlsx, .xlsx sources to "
             ".xls. Made by `bench/fidelity/run.sh` (part `wide`)." % (
                 os.path.basename(data["corpus"]), sum(len(f["workbooks"]) for f in directions.values())), ""]
    lines += tables.setting(data) + [""]
    lines += ["Each run works on copies in a temporary folder, named `<corpus folder>-<file name>` (two corpora "
              "share names). %d of the names end in upper-case .XLS (%s), which a folder run does not select: "
              "they were copied under a lower-case .xls for the run." % (len(upper), ", ".join(upper)), "",
              tables.METHOD, "",
              "Values: each output read back with xlrd 1.2 (.xls) or openpyxl (.xlsx, cached values) and compared "
              "with its source (bench/fidelity/compare.py): sheet names, every cell value, date formats, merged "
              "ranges, hidden sheets; the first difference is shown as `sheet!cell: old became new`. Cells whose "
              "formula names a volatile function (RAND, RANDBETWEEN, TODAY, NOW, OFFSET, INDIRECT, CELL, INFO) are "
              "not compared. A workbook is comparable when the reader reads its source and at least one tool "
              "wrote an output. The cause column names the cause of a difference from bench/fidelity/causes.py "
              "(\"unexplained\" where none is known yet), shared with fidelity.md. Ratio: xlconv's time / "
              "soffice's.", ""]
    lines += _totals(directions)
    lines += ["## Timing check", "", tables.CHECK, ""]
    lines += tables.check([(".%s to .%s" % (e, f["target"]), f) for e, f in directions.items()], repeat.TOOLS,
                          "direction") + [""]
    for extension, found in directions.items():
        lines += _direction(extension, found)
    return "\n".join(lines) + "\n"
