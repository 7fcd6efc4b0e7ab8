"""The wide corpus report: every workbook of a folder of corpora (../shared/corpus-wide)
converted by xlconv and by soffice's batch mode, each timed without start-up and its values
compared with the source. Usage: wide.py XLCONV_BINARY CORPUS RESULTS_FOLDER
Environment: BENCH_RUNS (3), XLCONV_COMMIT (what the binary was built from)."""
import os
import shutil
import sys

import timed_report
import widemd

EXTENSIONS = {".xls": "xls", ".xlsx": "xlsx"}  # by the name's ending, any case


def staged(corpus, work):
    """{extension: {copy: {"name": corpus name}}}: copies named <folder>-<file>, the extension in lower
    case (a folder run takes only .xls/.xlsx, and the corpora share some file names)."""
    groups = {extension: {} for extension in EXTENSIONS.values()}
    for folder in sorted(os.listdir(corpus)):
        if not os.path.isdir(os.path.join(corpus, folder)):
            continue
        for name in sorted(os.listdir(os.path.join(corpus, folder))):
            stem, ending = os.path.splitext(name)
            extension = EXTENSIONS.get(ending.lower())
            if extension is None:
                continue
            copy = os.path.join(work, "stage", extension, "%s-%s.%s" % (folder, stem, extension))
            os.makedirs(os.path.dirname(copy), exist_ok=True)
            shutil.copyfile(os.path.join(corpus, folder, name), copy)
            groups[extension][copy] = {"name": folder + "/" + name}
    return groups


def main():
    binary, corpus, results = (os.path.abspath(a) for a in sys.argv[1:4])
    data = timed_report.run(binary, lambda work: staged(corpus, work))
    data["corpus"] = corpus
    timed_report.write(data, results, "wide", widemd.markdown)


if __name__ == "__main__":
    main()
