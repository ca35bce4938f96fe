"""The fixtures of the tests in QEMU. Each gives a function that makes one more of its kind, in a folder of its own."""

import os
import shutil
import tempfile
from pathlib import Path

import pytest

from tests.machine.disks import Disk
from tests.machine.flash import pack_flash
from tests.machine.network import remove_abandoned_namespaces
from tests.machine.qemu import Machine


@pytest.fixture
def make_disk(tmp_path):
    """make_disk({"startup.nsh": "echo hello"}); the arguments are those of Disk."""
    return lambda *arguments, **named: Disk(Path(tempfile.mkdtemp(dir=tmp_path)) / "disk.img", *arguments, **named)


@pytest.fixture
def start_machine(tmp_path):
    """start_machine(disks=[disk], flash="driver TestDriver"): the arguments of Machine, and lines for the flash list."""
    machines = []

    def start(flash=None, **arguments):
        folder = tempfile.mkdtemp(dir=tmp_path)
        if flash:
            arguments["code"] = pack_flash(folder, flash)
        machines.append(Machine(folder, **arguments))
        return machines[-1]

    yield start
    for machine in machines:
        machine.power_cut()


@pytest.hookimpl(trylast=True)
def pytest_sessionfinish():
    """A worker's own namespaces that a test's teardown did not get to, and those of workers that died: the
    controller's session ends after its workers'."""
    if os.geteuid() == 0 and shutil.which("ip"):
        remove_abandoned_namespaces(own=True)
