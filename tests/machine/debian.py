"""Debian's boot loaders and kernel, and a small initial RAM disk, as files in the build folder.

Run as a program, it fetches and unpacks the packages unless that was done before. Nothing is installed on the host.
"""

import fcntl
import hashlib
import re
import stat
import struct
import subprocess
import tempfile
from pathlib import Path

FOLDER = Path(__file__).resolve().parents[2] / "build" / "debian"
GRUB = FOLDER / "grubx64.efi"
SYSTEMD_BOOT = FOLDER / "systemd-bootx64.efi"
KERNEL = FOLDER / "vmlinuz"
INITRD = FOLDER / "initrd"
TPM_INITRD = FOLDER / "initrd-tpm"
PROMPT = "linux# "

KERNEL_PACKAGE = "linux-image-cloud-amd64"
PACKAGES = ["grub-efi-amd64-bin", "systemd-boot-efi", "busybox-static", "efibootmgr"]
PACKAGES += ["mokutil", "efitools", "libefiboot1", "libefivar1", "libpopt0", "libssl3", "libkeyutils1", "libcrypt1"]
# efi-readvar finds efivarfs through the listing of util-linux's mount, which busybox's lacks, and runs it through
# /bin/sh, which is dash's: busybox's shell would prefer its own applet.
PACKAGES += ["dash", "mount", "libmount1", "libblkid1", "libselinux1", "libpcre2-8-0", "libc6"]
# tpm2 is every TPM tool in one program ("tpm2 eventlog", "tpm2 pcrread"). It reaches the TPM through a library that
# it loads by name, and links a transfer library and its own, more than doubling the disk: only the TPM tests' initial
# RAM disk has it.
PACKAGES += ["tpm2-tools", "libtss2-esys-3.0.2-0", "libtss2-mu0", "libtss2-rc0", "libtss2-sys1", "libtss2-tctildr0"]
PACKAGES += ["libtss2-tcti-device0", "libcurl3-gnutls", "libgnutls30", "libnettle8", "libhogweed6", "libgmp10"]
PACKAGES += ["libidn2-0", "libunistring2", "libp11-kit0", "libffi8", "libtasn1-6", "libnghttp2-14", "librtmp1"]
PACKAGES += ["libssh2-1", "libpsl5", "libldap-2.5-0", "libsasl2-2", "libgssapi-krb5-2", "libkrb5-3", "libk5crypto3"]
PACKAGES += ["libcom-err2", "libkrb5support0", "libbrotli1", "libzstd1", "zlib1g"]
PROGRAMS = ["busybox", "efibootmgr", "mokutil", "efi-readvar", "mount"]
TPM_PROGRAMS = ["tpm2"]
# Those that programs load by name; what they and these link is found from their dynamic sections.
LOADED_LIBRARIES = ["libdl.so.2"]
TPM_LOADED_LIBRARIES = ["libtss2-tcti-device.so.0"]
MODULES = ["efivarfs", "virtio_ring", "virtio", "virtio_pci_legacy_dev", "virtio_pci_modern_dev", "virtio_pci"]
MODULES += ["virtio_blk", "failover", "net_failover", "virtio_net"]
# In the disk but loaded only by the tests that read them: iscsi_ibft shows the iSCSI boot table in /sys/firmware/ibft.
IDLE_MODULES = ["iscsi_boot_sysfs", "iscsi_ibft"]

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


def needed(data):
    """The libraries that a 64-bit ELF file links: the NEEDED entries of its dynamic section."""
    section_offset, = struct.unpack_from("<Q", data, 0x28)
    entry_size, count = struct.unpack_from("<HH", data, 0x3A)
    sections = [struct.unpack_from("<IIQQQQIIQQ", data, section_offset + index * entry_size) for index in range(count)]
    names = []
    for _, kind, _, _, offset, size, link, _, _, _ in sections:
        if kind != 6:  # SHT_DYNAMIC
            continue
        strings = sections[link][4]
        for tag, value in struct.iter_unpack("<qQ", data[offset:offset + size]):
            if tag == 1:  # DT_NEEDED
                names.append(data[strings + value:data.index(b"\0", strings + value)].decode())
    return names


def make_initrd(root, programs, loaded_libraries):
    def find(pattern):
        return next(path for path in root.rglob(pattern) if path.is_file()).read_bytes()

    files = {"init": INIT.encode(), "lib64/ld-linux-x86-64.so.2": find("x86_64-linux-gnu/ld-linux-x86-64.so.2")}
    files |= {f"bin/{name}": find(f"bin/{name}") for name in programs} | {"bin/sh": find("bin/dash")}
    wanted = [*loaded_libraries, *(library for name in programs for library in needed(files[f"bin/{name}"]))]
    while wanted:
        if (name := wanted.pop()) not in {path.removeprefix("lib/") for path in files}:
            files[f"lib/{name}"] = find(name)
            wanted += needed(files[f"lib/{name}"])
    files |= {f"lib/{name}.ko": find(f"{name}.ko") for name in MODULES + IDLE_MODULES}
    folders = [(name, stat.S_IFDIR | 0o755, b"") for name in ("bin", "dev", "lib", "lib64", "proc", "sys", "tmp")]
    return archive(folders + [(name, stat.S_IFREG | 0o755, data) for name, data in files.items()])


def prepare():
    FOLDER.mkdir(parents=True, exist_ok=True)
    recipe = hashlib.sha256(repr((PACKAGES, PROGRAMS, TPM_PROGRAMS, LOADED_LIBRARIES, TPM_LOADED_LIBRARIES,
                                   INIT, IDLE_MODULES)).encode()).hexdigest()
    with open(FOLDER / "recipe", "a+") as stamp:
        fcntl.flock(stamp, fcntl.LOCK_EX)
        stamp.seek(0)
        if stamp.read() == recipe:
            return
        print(f"Unpacking into {FOLDER}: {KERNEL_PACKAGE} {' '.join(PACKAGES)}", flush=True)
        with tempfile.TemporaryDirectory(dir=FOLDER) as scratch:
            root = unpack(Path(scratch))
            # Each file is whole at every moment, for machines that other tests start meanwhile.
            for path, data in ((GRUB, (root / "usr/lib/grub/x86_64-efi/monolithic" / GRUB.name).read_bytes()),
                               (SYSTEMD_BOOT, (root / "usr/lib/systemd/boot/efi" / SYSTEMD_BOOT.name).read_bytes()),
                               (KERNEL, next(root.glob("boot/vmlinuz-*")).read_bytes()),
                               (INITRD, make_initrd(root, PROGRAMS, LOADED_LIBRARIES)),
                               (TPM_INITRD, make_initrd(root, PROGRAMS + TPM_PROGRAMS,
                                                        LOADED_LIBRARIES + TPM_LOADED_LIBRARIES))):
                Path(scratch, path.name).write_bytes(data)
                Path(scratch, path.name).replace(path)
        stamp.truncate(0)
        stamp.write(recipe)


if __name__ == "__main__":
    prepare()
