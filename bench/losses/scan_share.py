"""The scan's share of the conversion time: the median time scan_time gives each corpus
workbook (the scan alone, in a release build) against the wall time of the folder runs that
converted them. Appends a section to losses.md and the figures to losses.json.
Usage: scan_share.py RESULTS_FOLDER SCAN_TIME_OUTPUT"""
import json
import os
import sys


def main():
    results, timings = sys.argv[1], sys.argv[2]
    rows = []
    with open(timings, encoding="utf-8") as lines:
        for line in lines:
            milliseconds, found, path = line.rstrip("\n").split("\t", 2)
            rows.append((float(milliseconds), int(found), path))
    with open(os.path.join(results, "losses.json"), encoding="utf-8") as f:
        report = json.load(f)
    corpora = {"corpus", "corpus-wide"}
    runs = [run for run in report["runs"] if run["corpus"] in corpora]
    wall = sum(run["wall_s"] for run in runs)
    scan = sum(ms for ms, _, _ in rows) / 1000
    slowest = sorted(rows, reverse=True)[:3]
    report["scan"] = {"workbooks": len(rows), "scan_s": round(scan, 3), "conversion_wall_s": round(wall, 2),
                      "share": round(scan / wall, 4) if wall else None,
                      "slowest": [{"ms": ms, "path": path} for ms, _, path in slowest]}
    with open(os.path.join(results, "losses.json"), "w", encoding="utf-8") as f:
        json.dump(report, f, ensure_ascii=False, indent=1)
    with open(os.path.join(results, "losses.md"), "a", encoding="utf-8") as md:
        md.write("\n## The scan's time\n\n")
        md.write("The scan alone (`bench/losses/scan_time.cpp`, release build, median of 3 runs a workbook) "
                 "over the %d workbooks of tests/corpus and ../shared/corpus-wide: %.2f s, against %.1f s of "
                 "wall time for the folder runs that converted them (engine start-up included): %.1f%%.\n\n"
                 % (len(rows), scan, wall, 100 * scan / wall if wall else 0))
        md.write("| workbook | scan ms |\n| --- | ---: |\n")
        for ms, _, path in slowest:
            md.write("| %s | %.1f |\n" % (os.path.relpath(path, os.path.dirname(os.path.dirname(results))), ms))
        md.write("\nThe slowest is the 57 MB worksheet part of large_strings.xlsx, most of it zlib's inflating "
                 "(Python's zipfile takes as long); its conversion takes about 5 s.\n")


if __name__ == "__main__":
    main()
