"""Reads what the BootProbe loader says."""

import re
import struct


class Probe:
    """Waits for the probe to have run on a machine."""

    def __init__(self, machine):
        machine.wait_for("probe ends\n")
        said = machine.before.rpartition("probe begins\n")[2]
        self.variables = {name: bytes.fromhex(value) for name, value in re.findall(r"(Boot\w+)=(\w*)", said)}
        self.memory = [(int(kind), int(base, 16), int(size, 16)) for kind, base, size in re.findall(r"range (\d+) (\w+) (\w+)", said)]

    def _descriptions(self, variable):
        options = (self.variables[f"Boot{number:04X}"] for number, in struct.iter_unpack("<H", self.variables[variable]))
        return [option[6:].decode("utf-16-le", "replace").partition("\0")[0].strip() for option in options]

    @property
    def order(self):
        return self._descriptions("BootOrder")

    @property
    def current(self):
        return self._descriptions("BootCurrent")[0]
