"""Checks that a folder includes only from the folders above it, and that sub-folders form no cycle."""

import graphlib
import re
import subprocess
import sys
from collections import defaultdict
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
ORDER = ["uefi", "base", "pcd", "pei", "boot", "setup", "network", "drivers", "shell", "firmware_core", "tools", "tests", "bench"]


def includes():
    """Each (source, header) of the project, as paths from the root."""
    listing = subprocess.check_output(["git", "ls-files", "-co", "--exclude-standard", "*.h", "*.cpp", "*.S"], cwd=ROOT)
    for source in map(Path, listing.decode().splitlines()):
        if (ROOT / source).exists():
            for header in re.findall(r'^#include "([\w./]+)"', (ROOT / source).read_text(), re.MULTILINE):
                yield source, Path(header)


def siblings(source, header):
    """The folders in which the two paths part; a file directly in the common folder stands for that folder."""
    first, second = source.parent.parts, header.parent.parts
    depth = 1
    while first[:depth] == second[:depth]:
        depth += 1
    return Path(*first[:depth]), Path(*second[:depth])


def faults():
    uses = defaultdict(dict)
    for source, header in includes():
        if header.parts[0] not in ORDER[: ORDER.index(source.parts[0]) + 1]:
            yield f"{source} may not include {header}"
        elif source.parent != header.parent:
            user, used = siblings(source, header)
            uses[user][used] = f"{source} includes {header}"
    try:
        graphlib.TopologicalSorter(uses).prepare()
    except graphlib.CycleError as error:
        cycle = error.args[1]
        yield "folders form a cycle:\n  " + "\n  ".join(uses[user][used] for used, user in zip(cycle, cycle[1:]))


if __name__ == "__main__":
    sys.exit("\n".join(faults()) or None)
