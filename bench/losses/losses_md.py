"""losses.md from the data report.py gathers: per direction, one row per warning kind with
the workbooks that have the feature, were warned, lost it, were warned but kept it and lost
it unwarned; then the workbooks behind the disagreements, and what else was seen."""
import re

import features

TARGET_TITLE = {"xlsx": ".xls → .xlsx (choice 1)", "xls": ".xlsx → .xls (choice 2)"}
SHOWN = 6  # item labels shown per workbook in the lists


def classify(book, key):
    """(has, warned, measured, lost) of one workbook for one feature."""
    found = book["features"].get(key, {"items": [], "lost": None})
    has = bool(found["items"])
    warned = key in book["warned"]
    measured = book["output"] and not book["readers"]["source"]
    lost = bool(has and found["lost"])
    return has, warned, measured, lost


def labels(items):
    shown = ", ".join("`%s`" % i for i in items[:SHOWN])
    return shown + (" and %d more" % (len(items) - SHOWN) if len(items) > SHOWN else "")


def where_count(where):
    m = re.search(r"(\d+) 处", where or "")
    return int(m.group(1)) if m else None


def markdown(data):
    out = ["# What a conversion loses: xlconv's warnings against the outputs", ""]
    out += ["Every workbook of %s converted by `%s` (built %s), one folder run per corpus and direction, "
            "on copies; report of %s. Each workbook's `WARNING` lines that say what the target format "
            "will lose (`文档[…]保存为 … 后会丢失：…`) are set against what the readers of `bench/losses/` "
            "(biff.py, ooxml.py, vba.py: the records and XML said themselves, not xlconv's code) find in "
            "the source and its output." % (", ".join("`%s`" % c for c in data["corpora"]), data["binary"],
                                          data["binary_time"], data["date"]), ""]
    out += ["## Folder runs", "", "| corpus | direction | workbooks | outputs written | wall time s |",
            "| --- | --- | ---: | ---: | ---: |"]
    for run in data["runs"]:
        out.append("| %s | %s → %s | %d | %d | %.1f |" % (run["corpus"], run["source"], run["target"], run["workbooks"],
                                                       run["outputs"], run["wall_s"]))
    total = sum(r["wall_s"] for r in data["runs"])
    out += ["", "Wall time: `time.monotonic()` around each xlconv process, from its start to its exit "
            "(engine start-up, every conversion and the scan included); %.1f s in all." % total, ""]
    details = []
    for target in ("xlsx", "xls"):
        books = [b for b in data["workbooks"] if b["target"] == target]
        rows = [f for f in features.FEATURES if f.target == target]
        warnings = sum(len(b["warned"]) for b in books)
        unknown = sum(len(b["unknown"]) for b in books)
        out += ["## %s" % TARGET_TITLE[target], "",
                "%d workbooks, %d with an output; %d loss warnings of the kinds below%s." % (
                    len(books), sum(1 for b in books if b["output"]), warnings,
                    ", and %d with a text not in the table (under \"Also seen\")" % unknown if unknown else ""), "",
                "| feature (warning text) | workbooks that have it | warned | lost in the output | warned but kept "
                "| lost but not warned |", "| --- | ---: | ---: | ---: | ---: | ---: |"]
        for feature in rows:
            counts = {"has": [], "warned": [], "lost": [], "warned_kept": [], "lost_unwarned": [], "unmeasured": []}
            for book in books:
                has, warned, measured, lost = classify(book, feature.key)
                if has:
                    counts["has"].append(book)
                if warned:
                    counts["warned"].append(book)
                if lost:
                    counts["lost"].append(book)
                if warned and measured and not lost:
                    counts["warned_kept"].append(book)
                if lost and not warned:
                    counts["lost_unwarned"].append(book)
                if warned and not measured:
                    counts["unmeasured"].append(book)
            out.append("| %s | %d | %d | %d | %d | %d |" % (
                feature.what, len(counts["has"]), len(counts["warned"]), len(counts["lost"]),
                len(counts["warned_kept"]), len(counts["lost_unwarned"])))
            for column, title in (("warned_kept", "warned but kept"), ("lost_unwarned", "lost but not warned"),
                                  ("unmeasured", "warned, not measured (no output or source not read)")):
                if counts[column]:
                    details += ["### %s, %s: %s" % (TARGET_TITLE[target], feature.what, title), ""]
                    for book in counts[column]:
                        details.append("- " + book_line(book, feature.key))
                    details.append("")
        out.append("")
        out += about_rows(rows)
        out += counted_differently(books, rows, target)
        out += quiet_books(books, rows, target)
    out += ["## The workbooks behind the disagreements", ""]
    out += details or ["None: every warning matches a loss and every loss has its warning.", ""]
    out += structure_section(data)
    out += leftovers(data)
    return "\n".join(out) + "\n"


def book_line(book, key):
    found = book["features"].get(key, {"items": [], "lost": None})
    said = ["`%s`" % book["name"]]
    if key in book["warned"]:
        said.append("warning: %s" % (book["warned"][key] or "(no place given)"))
    said.append("source: %d item(s)%s" % (len(found["items"]), (" " + labels(found["items"])) if found["items"] else ""))
    if found["lost"]:
        said.append("lost: %s" % labels(found["lost"]))
    elif book["output"] and found["items"]:
        said.append("the output keeps them all")
    if not book["output"]:
        said.append("no output (%d ERROR line(s))" % book["errors"])
    if book["readers"]["source"]:
        said.append("source not read: %s" % book["readers"]["source"])
    if book["readers"]["output"]:
        said.append("output not read: %s" % book["readers"]["output"])
    return "; ".join(said)


def about_rows(rows):
    lines = ["What an item is, and when the output keeps it:", ""]
    for feature in rows:
        lines.append("- %s: %s." % (feature.what, feature.about))
    return lines + [""]


def counted_differently(books, rows, target):
    """Warned workbooks whose warning counts other places (N 处) than the items found here."""
    lines = []
    for feature in rows:
        for book in books:
            found = book["features"].get(feature.key, {"items": []})
            n = where_count(book["warned"].get(feature.key))
            if feature.key in book["warned"] and found["items"] and n is not None and n != len(found["items"]):
                lines.append("- %s: `%s`: the warning says %d, the readers here count %d" % (
                    feature.what, book["name"], n, len(found["items"])))
    if not lines:
        return []
    return ["Warnings that count the places otherwise than the readers here:", ""] + lines + [""]


def quiet_books(books, rows, target):
    """Workbooks with none of the listed features that still got a WARNING line (a loss
    warning, or any other)."""
    lines = []
    for book in books:
        if book["readers"]["source"]:
            continue
        said = ["%s (%s)" % (features_by_key()[k].what, w) for k, w in book["warned"].items()]
        said += book["unknown"] + book["other_warnings"]
        if said and not any(book["features"].get(f.key, {"items": []})["items"] for f in rows):
            lines.append("- `%s`: %s" % (book["name"], "; ".join(said)))
    return ["Workbooks without any listed feature that still got a WARNING: %s" % (
        "none." if not lines else "%d." % len(lines)), ""] + lines + ([""] if lines else [])


def features_by_key():
    return {f.key: f for f in features.FEATURES}


def structure_section(data):
    """What structure.py (../shared/tools/structure) finds lost in the same pairs."""
    books = [b for b in data["workbooks"] if b.get("structure")]
    if not books:
        return []
    lines = ["## Seen by structure.py as well", "",
             "`/work/shared/tools/structure/structure.py SOURCE OUTPUT` on every pair, for the features it counts "
             "that touch the warnings (sheet kinds, sheet visibility, conditional formats, frozen panes) and two "
             "that no warning names (pictures, charts): the workbooks whose output keeps fewer items than the "
             "source, with structure.py's first difference, and whether xlconv warned of a related loss.", ""]
    any_row = False
    for target in ("xlsx", "xls"):
        for name in features.STRUCTURE_FEATURES:
            rows = []
            for book in books:
                if book["target"] != target:
                    continue
                item = book["structure"].get(name)
                if not item or item.get("source", 0) <= item.get("kept", 0):
                    continue
                related = [k for k in features.STRUCTURE_KINDS[name] if k in book["warned"]]
                rows.append("- `%s`: %d of %d kept, %s; %s" % (
                    book["name"], item["kept"], item["source"], item.get("first_difference") or "-",
                    "warned: " + ", ".join(features_by_key()[k].what for k in related) if related else "no related warning"))
            if rows:
                any_row = True
                lines += ["%s, %s:" % (TARGET_TITLE[target], name), ""] + rows + [""]
    failed = [b["name"] for b in books if "error" in b["structure"]]
    if failed:
        lines += ["structure.py gave no result for: %s" % ", ".join("`%s`" % n for n in failed), ""]
    if not any_row:
        lines += ["No losses of these features.", ""]
    return lines


def leftovers(data):
    lines = ["## Also seen", ""]
    books = data["workbooks"]
    unread = [b for b in books if b["readers"]["source"]]
    if unread:
        lines += ["Sources the readers here do not read (their rows count them nowhere):", ""]
        lines += ["- `%s` (→ %s): %s" % (b["name"], b["target"], b["readers"]["source"]) for b in unread] + [""]
    bad_out = [b for b in books if b["readers"]["output"]]
    if bad_out:
        lines += ["Outputs the readers here do not read (everything in them counts as lost):", ""]
        lines += ["- `%s` (→ %s): %s" % (b["name"], b["target"], b["readers"]["output"]) for b in bad_out] + [""]
    failed = [b for b in books if b["readers"].get("measures")]
    if failed:
        lines += ["Measures that failed on a workbook:", ""]
        lines += ["- `%s`: %s" % (b["name"], "; ".join(b["readers"]["measures"])) for b in failed] + [""]
    missing = [b for b in books if not b["output"]]
    lines += ["Workbooks without an output: %d%s" % (len(missing), ":" if missing else ".")]
    if missing:
        lines += [""] + ["- `%s` (→ %s), %d ERROR line(s)" % (b["name"], b["target"], b["errors"]) for b in missing]
    lines.append("")
    unknown = [(b["name"], w) for b in books for w in b["unknown"]]
    lines += ["Loss warnings with a text not in the table: %s" % ("none." if not unknown else "%d:" % len(unknown))]
    lines += [""] * bool(unknown) + ["- `%s`: %s" % u for u in unknown]
    lines.append("")
    lines += ["Loss warnings naming no workbook of the runs: %s" % ("none." if not data["stray"] else "%d:" % len(data["stray"]))]
    lines += [""] * bool(data["stray"]) + ["- `%s`" % s for s in data["stray"]]
    lines.append("")
    other = [(b["name"], w) for b in books for w in b["other_warnings"]]
    lines += ["Other WARNING lines: %d%s" % (len(other), ":" if other else ".")]
    lines += [""] * bool(other) + ["- `%s`: %s" % o for o in other[:40]]
    if len(other) > 40:
        lines.append("- and %d more (losses.json)" % (len(other) - 40))
    lines.append("")
    return lines
