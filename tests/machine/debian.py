"""Debian's boot loaders and kernel, and a small initial RAM disk, as files in the build folder.

Run as a program, it fetches and unpacks the packages unless that was done before. Nothing is installed on the host.
"""

import fcntl
import hashlib
import re
import shutil
import stat
import subprocess
import tempfile
from pathlib import Path

FOLDER = Path(__file__).resolve().parents[2] / "build" / "debian"
GRUB = FOLDER / "grubx64.efi"
SYSTEMD_BOOT = FOLDER / "systemd-bootx64.efi"
KERNEL = FOLDER / "vmlinuz"
INITRD = FOLDER / "initrd"
PROMPT = "linux# "

KERNEL_PACKAGE = "linux-image-cloud-amd64"
PACKAGES = ["grub-efi-amd64-bin", "systemd-boot-efi", "busybox-static", "efibootmgr"]
PACKAGES += ["mokutil", "efitools", "libefiboot1", "libefivar1", "libpopt0", "libssl3", "libkeyutils1", "libcrypt1"]
# efi-readvar finds efivarfs through the listing of util-linux's mount, which busybox's lacks, and runs it through
# /bin/sh, which is dash's: busybox's shell would prefer its own applet.
PACKAGES += ["dash", "mount", "libmount1", "libblkid1", "libselinux1", "libpcre2-8-0", "libc6"]
PROGRAMS = ["busybox", "efibootmgr", "mokutil", "efi-readvar", "mount"]
LIBRARIES = ["libefiboot.so.1", "libefivar.so.1", "libpopt.so.0", "libcrypto.so.3", "libkeyutils.so.1", "libcrypt.so.1"]
LIBRARIES += ["libmount.so.1", "libblkid.so.1", "libselinux.so.1", "libpcre2-8.so.0"]
LIBRARIES += ["libc.so.6", "libdl.so.2"]
MODULES = ["efivarfs", "virtio_ring", "virtio", "virtio_pci_legacy_dev", "virtio_pci_modern_dev", "virtio_pci"]
MODULES += ["virtio_blk", "failover", "net_failover", "virtio_net"]

INIT = f"""#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
for module in {" ".join(MODULES)}; do insmod /lib/$module.ko; done
mount -t efivarfs efivarfs /sys/firmware/efi/efivars
stty -echo
# An interactive shell would edit lines and ask the terminal questions.
while echo -n '{PROMPT}' && read -r line; do eval "$line"; done
"""


def fetch(folder, download):
    """Calls download(apt_options) to fetch packages into the folder, through the host's package lists, or else through
    lists of its own (in the folder) if the host's are missing or too old."""
    options = ["-o", "APT::Sandbox::User=root"]
    try:
        download(options)
    except subprocess.CalledProcessError:
        # Lists of our own need no privileges.
        (folder / "lists" / "partial").mkdir(parents=True, exist_ok=True)
        options += ["-o", f"Dir::State::Lists={folder / 'lists'}", "-o", f"Dir::Cache={folder}"]
        subprocess.run(["apt-get", *options, "-qq", "update"], check=True)
        download(options)


def unpack(folder):
    def download(options):
        depends = subprocess.check_output(["apt-cache", *options, "depends", KERNEL_PACKAGE], text=True)
        kernel = re.search(r"linux-image-\d\S+", depends).group()
        subprocess.run(["apt-get", *options, "-qq", "download", kernel, *PACKAGES], cwd=folder, check=True)

    fetch(folder, download)
    for package in folder.glob("*.deb"):
        subprocess.run(["dpkg-deb", "--extract", package, folder / "root"], check=True)
    return folder / "root"


def archive(members):
    """A cpio archive in the "newc" form, from (name, mode, contents)."""
    result = bytearray()
    for number, (name, mode, data) in enumerate([*members, ("TRAILER!!!", 0, b"")], start=1):
        fields = [number, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(name) + 1, 0]
        for piece in ("070701" + "".join(f"{field:08X}" for field in fields) + name + "\0").encode(), data:
            result += piece
            result += bytes(-len(result) % 4)
    return result


def make_initrd(root):
    def find(pattern):
        return next(path for path in root.rglob(pattern) if path.is_file()).read_bytes()

    files = {"init": INIT.encode(), "lib64/ld-linux-x86-64.so.2": find("x86_64-linux-gnu/ld-linux-x86-64.so.2")}
    files |= {f"bin/{name}": find(f"bin/{name}") for name in PROGRAMS} | {"bin/sh": find("bin/dash")}
    files |= {f"lib/{name}": find(name) for name in LIBRARIES}
    files |= {f"lib/{name}.ko": find(f"{name}.ko") for name in MODULES}
    folders = [(name, stat.S_IFDIR | 0o755, b"") for name in ("bin", "dev", "lib", "lib64", "proc", "sys", "tmp")]
    return archive(folders + [(name, stat.S_IFREG | 0o755, data) for name, data in files.items()])


def prepare():
    FOLDER.mkdir(parents=True, exist_ok=True)
    recipe = hashlib.sha256(repr((PACKAGES, PROGRAMS, LIBRARIES, INIT)).encode()).hexdigest()
    with open(FOLDER / "recipe", "a+") as stamp:
        fcntl.flock(stamp, fcntl.LOCK_EX)
        stamp.seek(0)
        if stamp.read() == recipe:
            return
        print(f"Unpacking into {FOLDER}: {KERNEL_PACKAGE} {' '.join(PACKAGES)}", flush=True)
        with tempfile.TemporaryDirectory(dir=FOLDER) as scratch:
            root = unpack(Path(scratch))
            shutil.copy(root / "usr/lib/grub/x86_64-efi/monolithic" / GRUB.name, GRUB)
            shutil.copy(root / "usr/lib/systemd/boot/efi" / SYSTEMD_BOOT.name, SYSTEMD_BOOT)
            shutil.copy(next(root.glob("boot/vmlinuz-*")), KERNEL)
            INITRD.write_bytes(make_initrd(root))
        stamp.truncate(0)
        stamp.write(recipe)


if __name__ == "__main__":
    prepare()
