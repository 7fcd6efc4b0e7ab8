"""Heavy workbooks made by the benchmark (heavy_make.py, cached per size): for each size and
direction, xlconv's and soffice's batch mode's time without start-up, whether the values
stayed those of the source, and what xlconv costs per formula cell beyond soffice.
Usage: heavy.py XLCONV_BINARY CACHE_FOLDER RESULTS_FOLDER
Environment: BENCH_HEAVY_SIZES (formula cells, "5000 20000 50000 100000"), BENCH_RUNS (3),
XLCONV_COMMIT."""
import os
import shutil
import subprocess
import sys

import heavymd
import setting
import timed_report

SIZES = [int(n) for n in os.environ.get("BENCH_HEAVY_SIZES", "5000 20000 50000 100000").split()]


def staged(cache, work):
    """{extension: {copy: {"name": file name, "formula_cells": N}}}"""
    subprocess.run([sys.executable, os.path.join(setting.HERE, "heavy_make.py"), cache] + [str(n) for n in SIZES],
                   check=True)
    groups = {}
    for extension in ("xls", "xlsx"):
        folder = os.path.join(work, "stage", extension)
        os.makedirs(folder)
        for cells in SIZES:
            copy = os.path.join(folder, "heavy-%d.%s" % (cells, extension))
            shutil.copyfile(os.path.join(cache, os.path.basename(copy)), copy)
            groups.setdefault(extension, {})[copy] = {"name": os.path.basename(copy), "formula_cells": cells}
    return groups


def main():
    binary, cache, results = (os.path.abspath(a) for a in sys.argv[1:4])
    data = timed_report.run(binary, lambda work: staged(cache, work))
    data["sizes"] = SIZES
    timed_report.write(data, results, "heavy", heavymd.markdown)
    heavymd.plot(data, os.path.join(results, "heavy.png"))


if __name__ == "__main__":
    main()
