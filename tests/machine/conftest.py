"""The fixtures of the tests in QEMU, and the order in which the workers take them. Each fixture gives a function that
makes one more of its kind, in a folder of its own."""

import os
import shutil
import tempfile
from pathlib import Path

import pytest
from xdist.scheduler import LoadScheduling

from tests.machine.disks import Disk
from tests.machine.flash import pack_flash
from tests.machine.network import remove_abandoned_namespaces
from tests.machine.qemu import Machine

# The files with tests that take a minute or more, the longest first: logins to a target across resets, tens of
# mebibytes through a lossy path, the shell after a minute of HTTP boot discovery, Linux booted after pages of setup,
# a reassembly left to time out. They start first, so that the last minutes of a run are not one worker on a long test
# while the others idle.
LONG_FILES = ["test_iscsi.py", "test_tcp.py", "test_make_run.py", "test_secure_boot_pages.py", "test_setup.py",
              "test_ipv6_hostile.py"]


def pytest_collection_modifyitems(items):
    rank = {name: place for place, name in enumerate(LONG_FILES)}
    items.sort(key=lambda item: rank.get(item.path.name, len(LONG_FILES)))


class OneAtATime(LoadScheduling):
    """Hands each worker the test it runs and the one after, which it must know to end the first one's fixtures, and
    the next only when one ends. xdist's own scheduling sends a worker batches, and a test queued behind a long one
    waits there while other workers are free."""

    QUEUED = 2

    def schedule(self):
        if self.collection is not None or not self._check_nodes_have_same_collection():
            return super().schedule()
        self.collection = list(self.node2collection.values())[0]
        self.pending[:] = range(len(self.collection))
        # Round the nodes: the longest tests each get a worker of their own before any is queued behind another.
        for _ in range(self.QUEUED):
            for node in self.nodes:
                self._send_tests(node, 1)
        if not self.pending:
            for node in self.nodes:
                node.shutdown()

    def check_schedule(self, node, duration=0):
        if node.shutting_down:
            return
        if self.pending:
            self._send_tests(node, self.QUEUED - len(self.node2pending[node]))
        else:
            node.shutdown()


def pytest_xdist_make_scheduler(config, log):
    return OneAtATime(config, log) if config.getoption("dist") == "load" else None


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
