"""Writes wide.md and heavy.md (and heavy.png) again from their JSON, with the causes as
causes.py gives them now: a cause line added later explains a difference without a new run.
Usage: render.py RESULTS_FOLDER"""
import json
import os
import sys

import causes
import heavymd
import widemd

REPORTS = {"wide": widemd, "heavy": heavymd}


def recause(data):
    for found in data["directions"].values():
        for book in found["workbooks"]:
            for tool in book["tools"].values():
                if tool["cause"] is not None:  # a difference, explained or not
                    tool["cause"] = list(causes.cause(book["name"], found["target"], tool["verdict"]))


def main():
    results = sys.argv[1]
    for name, module in REPORTS.items():
        path = os.path.join(results, name + ".json")
        if not os.path.exists(path):
            continue
        with open(path) as f:
            data = json.load(f)
        recause(data)
        with open(path, "w") as f:
            json.dump(data, f, indent=1, ensure_ascii=False)
        with open(os.path.join(results, name + ".md"), "w") as f:
            f.write(module.markdown(data))
        if hasattr(module, "plot"):
            module.plot(data, os.path.join(results, name + ".png"))


if __name__ == "__main__":
    main()
