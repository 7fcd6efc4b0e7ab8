"""What the benchmark ran on: CPU, cores, memory, OS, engine version, load."""
import os
import platform
import subprocess


def _first(path, key):
    try:
        with open(path) as f:
            for line in f:
                if line.startswith(key):
                    separator = "=" if key.endswith("=") else ":"
                    return line.split(separator, 1)[1].strip()
    except OSError:
        pass
    return "unknown"


def load():
    return " ".join(open("/proc/loadavg").read().split()[:3])


def describe(soffice):
    memory_kib = int(_first("/proc/meminfo", "MemTotal").split()[0])
    version = subprocess.run([soffice, "--version"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             universal_newlines=True).stdout.strip()
    return {
        "cpu": _first("/proc/cpuinfo", "model name"),
        "cores": os.cpu_count(),
        "ram_gib": round(memory_kib / 1024.0 / 1024.0, 1),
        "os": _first("/etc/os-release", "PRETTY_NAME=").strip('"') + ", Linux " + platform.release(),
        "engine": version,
        "load_before": load(),
    }
