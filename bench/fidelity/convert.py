"""Converts copies of workbooks with xlconv and with soffice --convert-to, in temp folders."""
import os
import shutil
import subprocess
import tempfile

SOFFICE = "/usr/lib/libreoffice/program/soffice"
TARGET = {"xlsx": ("xls", 2), "xls": ("xlsx", 1)}  # source extension -> (target, menu choice)

# The engine's load setting the report also measures: recalculate every formula on load.
RECALC_ALWAYS = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>
</oor:items>
"""


def copies(sources, folder):
    os.makedirs(folder)
    for source in sources:
        shutil.copy(source, folder)
        os.chmod(os.path.join(folder, os.path.basename(source)), 0o644)
    return folder


def outputs(sources, folder, target):
    """source path -> converted path in folder (None where nothing was written)."""
    found = {}
    for source in sources:
        path = os.path.join(folder, os.path.splitext(os.path.basename(source))[0] + "." + target)
        found[source] = path if os.path.exists(path) else None
    return found


def with_xlconv(binary, sources, extension, work):
    target, choice = TARGET[extension]
    folder = copies(sources, os.path.join(work, "xlconv-" + extension))
    subprocess.run([binary], input=("%d\n%s\n\n" % (choice, folder)).encode(), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=1200, env=dict(os.environ, TMPDIR=work))
    return outputs(sources, folder, target)


def with_soffice(sources, extension, work, settings=None, tag="soffice"):
    target = TARGET[extension][0]
    folder = copies(sources, os.path.join(work, "%s-%s-in" % (tag, extension)))
    out = os.path.join(work, "%s-%s-out" % (tag, extension))
    profile = tempfile.mkdtemp(prefix="profile-", dir=work)
    if settings:
        os.makedirs(os.path.join(profile, "user"))
        with open(os.path.join(profile, "user", "registrymodifications.xcu"), "w") as f:
            f.write(settings)
    inputs = [os.path.join(folder, os.path.basename(s)) for s in sources]
    subprocess.run(soffice_argv(profile, target, out) + inputs, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=1200)
    return outputs(sources, out, target)


def soffice_argv(profile, target, out):
    """The batch mode with a fresh profile folder, before its input files."""
    return [SOFFICE, "-env:UserInstallation=file://" + profile, "--headless", "--convert-to", target, "--outdir", out]
