"""Fidelity report: every corpus workbook converted both ways by xlconv and by
soffice --convert-to, each output compared with its source by independent readers.
Usage: report.py XLCONV_BINARY CORPUS_FOLDER RESULT_MD"""
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

import causes  # noqa: E402
import compare  # noqa: E402
import convert  # noqa: E402
import verdict  # noqa: E402
import workbooks  # noqa: E402

TOOLS = ["xlconv", "soffice", "soffice, recalculate on load"]


def run(binary, corpus, work):
    """{extension: [(source, {tool: output or None})]}"""
    results = {}
    for extension in ("xls", "xlsx"):
        sources = workbooks.corpus_files(corpus, "." + extension)
        made = {"xlconv": convert.with_xlconv(binary, sources, extension, work),
                "soffice": convert.with_soffice(sources, extension, work),
                TOOLS[2]: convert.with_soffice(sources, extension, work, convert.RECALC_ALWAYS, "recalc")}
        results[extension] = [(s, {tool: made[tool][s] for tool in TOOLS}) for s in sources]
    return results


def markdown(results):
    lines = ["# Conversion fidelity on the corpus", "",
             "Every workbook of tests/corpus converted with xlconv, with `soffice --headless --convert-to` "
             "(fresh profile, defaults) and with soffice set to recalculate on load (OOXMLRecalcMode 0), each "
             "output read back with xlrd 1.2 (.xls) and openpyxl (.xlsx, cached values) and compared with its "
             "source: sheet names and order, every cell value (numbers to a relative 1e-9, dates as serial "
             "numbers, booleans, error values, text), date formats kept, merged ranges, hidden sheets. Made by "
             "`bench/fidelity/run.sh`.", "",
             "The soffice column is the engine with its defaults, which is what xlconv gave before its "
             "fidelity measures (the same differences, workbook for workbook).", ""]
    totals = []
    for extension, rows in results.items():
        target = convert.TARGET[extension][0]
        lines += ["## .%s to .%s" % (extension, target), "",
                  "| workbook | " + " | ".join(TOOLS) + " | notes |", "|---" * (len(TOOLS) + 2) + "|"]
        equal = dict.fromkeys(TOOLS, 0)
        comparable = 0
        for source, outputs in rows:
            name = os.path.basename(source)
            read = compare.readable(source)
            if read[0] is None:
                kind, why = causes.unreadable(name)
                lines.append("| %s | not compared: %s, %s |%s |" % (name, kind, why, " |" * len(TOOLS)))
                continue
            verdicts, notes = [], []
            for tool in TOOLS:
                found = verdict.judge(name, read, outputs[tool], target)
                verdicts.append(found.with_cause())
                equal[tool] += found.equal
                notes += [n for n in found.notes if n not in notes]
            comparable += 1
            lines.append("| %s | %s | %s |" % (name, " | ".join(verdicts), "; ".join(notes)))
        lines.append("")
        totals.append((extension, target, comparable, equal))
    lines += ["## Totals (equal / comparable workbooks)", "", "| direction | " + " | ".join(TOOLS) + " |",
              "|---" * (len(TOOLS) + 1) + "|"]
    for extension, target, comparable, equal in totals:
        lines.append("| .%s to .%s | %s |" % (extension, target,
                                              " | ".join("%d / %d" % (equal[t], comparable) for t in TOOLS)))
    lines.append("| both | %s |" % " | ".join(
        "%d / %d" % (sum(e[t] for _, _, _, e in totals), sum(c for _, _, c, _ in totals)) for t in TOOLS))
    return "\n".join(lines) + "\n"


def main():
    binary, corpus, result = sys.argv[1:4]
    work = tempfile.mkdtemp(prefix="xlconv-fidelity-")
    try:
        text = markdown(run(os.path.abspath(binary), os.path.abspath(corpus), work))
    finally:
        shutil.rmtree(work, True)
    with open(result, "w") as f:
        f.write(text)
    print(text)


if __name__ == "__main__":
    main()
