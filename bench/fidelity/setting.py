"""What the timed reports share: the knobs, the warm-up workbooks, the machine and the
commit measured, and progress lines on stderr."""
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))
import machine  # noqa: E402

import convert  # noqa: E402

RUNS = int(os.environ.get("BENCH_RUNS", "3"))
# Tiny workbooks both tools convert whole; converted first, they carry the start-up.
WARMUPS = {"xls": os.path.join(REPO, "tests", "corpus", "calamine", "date.xls"),
           "xlsx": os.path.join(REPO, "tests", "corpus", "xlrd", "sample.xlsx")}


def say(text):
    print("[bench %s] %s" % (time.strftime("%H:%M:%S"), text), file=sys.stderr, flush=True)


def describe():
    facts = machine.describe(convert.SOFFICE)
    facts["load_before"] = machine.load()
    return {"machine": facts, "commit": os.environ.get("XLCONV_COMMIT", "unknown"), "runs": RUNS}
