"""Disk images with one FAT volume, made and read with the host's tools."""

import os
import subprocess
from pathlib import Path, PurePosixPath

MIB = 1 << 20
SECTOR = 512
DEFAULT_LOADER = "EFI/BOOT/BOOTX64.EFI"


def tool(*command, data=None):
    path = os.environ["PATH"] + ":/usr/sbin:/sbin"
    done = subprocess.run([str(word) for word in command], input=data, capture_output=True,
                          env={**os.environ, "PATH": path, "MTOOLS_SKIP_CHECK": "1", "LC_ALL": "C.UTF-8"})
    assert done.returncode == 0, f"{command} failed: {done.stdout.decode()}{done.stderr.decode()}"
    return done.stdout


class Disk:
    """The volume is the system partition of a GPT disk, or else the whole disk. Files are named as "a/b.txt"; their
    contents are bytes, text, or the Path of a file to copy."""

    def __init__(self, path, files=None, size_mib=32, gpt=True):
        self.path = Path(path)
        self.offset = MIB if gpt else 0
        self._folders = {PurePosixPath(".")}
        with open(self.path, "wb") as file:
            file.truncate(size_mib * MIB)
        volume_size = size_mib * MIB - 2 * self.offset
        if gpt:
            self._partition(volume_size)
        tool("mkfs.fat", "--offset", self.offset // SECTOR, self.path, volume_size // 1024)
        for name, contents in (files or {}).items():
            self.write(name, contents)

    def _partition(self, size):
        script = f"label: gpt\nstart={self.offset // SECTOR}, size={size // SECTOR}, type=uefi\n"
        tool("sfdisk", "--no-reread", "--no-tell-kernel", self.path, data=script.encode())

    def _mtools(self, command, *arguments, data=None):
        return tool(command, "-i", f"{self.path}@@{self.offset}", *arguments, data=data)

    def write(self, name, contents):
        for folder in reversed(PurePosixPath(name).parents):
            if folder not in self._folders:
                self._mtools("mmd", f"::{folder}")
                self._folders.add(folder)
        if isinstance(contents, Path):
            self._mtools("mcopy", "-o", contents, f"::{name}")
        else:
            self._mtools("mcopy", "-o", "-", f"::{name}", data=contents.encode() if isinstance(contents, str) else contents)

    def read(self, name):
        return self._mtools("mcopy", f"::{name}", "-")
