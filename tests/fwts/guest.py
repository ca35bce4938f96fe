"""The guest in which the Firmware Test Suite runs, made once in build/fwts: a root file system of Debian's testing
release (Debian 12 has no fwts), with the kernel modules that the suite needs. Among them is efi_test, which the test
kernel does not ship, built here from the kernel's own source package against its headers.

The kernel is the one that tests/machine/debian.py unpacked; the packages are of exactly its version. The root is made
with debootstrap from the mirror that the host's own package lists come from."""

import fcntl
import hashlib
import os
import re
import shutil
import struct
import subprocess
import tempfile
from pathlib import Path
from typing import NamedTuple

from tests.machine import debian

FOLDER = Path(__file__).resolve().parents[2] / "build" / "fwts"
ROOT_IMAGE = FOLDER / "root.img"
SUITE = "testing"
GUEST_PACKAGES = ["fwts"]
# From the kernel's package: the suite reads MSRs and CPUID through these.
KERNEL_MODULES = ["msr", "cpuid"]
# Where the modules lie in the guest, for insmod.
MODULE_FOLDER = "lib/modules/fwts"
# The root takes some 250 MiB; the file is sparse, so room to spare costs nothing.
ROOT_SIZE_MIB = 2048

# In a bzImage, the setup header holds the offset of the kernel's version text, less the boot sector.
KERNEL_VERSION_POINTER = 0x20E
BOOT_SECTOR_SIZE = 0x200


class Kernel(NamedTuple):
    release: str   # 6.1.0-59-cloud-amd64, as uname -r says
    version: str   # 6.1.195-1, the version of Debian's packages
    abi: str       # 6.1.0-59, shared by the flavours' headers
    series: str    # 6.1, in the names of the source and kbuild packages


def kernel_of(image):
    """The version text of a bzImage, such as "6.1.0-59-cloud-amd64 (...) #1 SMP Debian 6.1.195-1 (...)"."""
    data = image.read_bytes()
    start = struct.unpack_from("<H", data, KERNEL_VERSION_POINTER)[0] + BOOT_SECTOR_SIZE
    text = data[start:data.index(b"\0", start)].decode()
    release = text.split()[0]
    abi = re.match(r"(\d+\.\d+)\.\d+-\d+", release)
    return Kernel(release, re.search(r"Debian (\S+)", text)[1], abi[0], abi[1])


def kernel_packages(kernel):
    names = [f"linux-image-{kernel.release}", f"linux-headers-{kernel.release}", f"linux-headers-{kernel.abi}-common",
             f"linux-kbuild-{kernel.series}", f"linux-source-{kernel.series}"]
    return [f"{name}={kernel.version}" for name in names]


def download(folder, packages):
    """{name: file} for "name=version"s. The files stay in the folder, so that a change of recipe fetches nothing
    again."""
    def files(package):
        return list(folder.glob(package.replace("=", "_").replace(":", "%3a") + "_*.deb"))

    wanted = [package for package in packages if not files(package)]
    if wanted:
        debian.fetch(folder, lambda options: subprocess.run(["apt-get", *options, "-qq", "download", *wanted],
                                                            cwd=folder, check=True))
    return {package.split("=")[0]: files(package)[0] for package in packages}


def host_mirror():
    """The first mirror that serves the host's own release, from its apt sources, in either of their forms."""
    codename = re.search(r"^VERSION_CODENAME=(\S+)", Path("/etc/os-release").read_text(), re.MULTILINE)[1]
    sources = Path("/etc/apt")
    for path in [sources / "sources.list", *sorted((sources / "sources.list.d").glob("*.list"))]:
        for line in path.read_text().splitlines() if path.exists() else []:
            entry = re.match(r"\s*deb\s+(?:\[[^]]*\]\s+)?(\S+)\s+(\S+)", line)
            if entry and entry[2] == codename:
                return entry[1]
    for path in sorted((sources / "sources.list.d").glob("*.sources")):
        for stanza in re.split(r"\n\s*\n", path.read_text()):
            fields = dict(re.findall(r"^([\w-]+):\s*(.*)$", stanza, re.MULTILINE))
            if "deb" in fields.get("Types", "").split() and codename in fields.get("Suites", "").split():
                return fields["URIs"].split()[0]
    raise SystemExit(f"No apt source serves {codename}, so there is no mirror to make the guest from.")


def run_quietly(*command, **options):
    """What a long tool says is shown only if it fails."""
    done = subprocess.run([str(word) for word in command], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          errors="replace", **options)
    if done.returncode:
        raise SystemExit(f"{' '.join(map(str, command[:2]))} failed:\n{done.stdout[-6000:]}")


def build_efi_test(kernel, packages, scratch):
    """Out of tree, from the module's folder of the kernel's source, against the headers of the kernel's flavour."""
    tree = scratch / "headers"
    for name in ("headers-" + kernel.release, f"headers-{kernel.abi}-common", "kbuild-" + kernel.series):
        run_quietly("dpkg-deb", "--extract", packages["linux-" + name], tree)
    source = f"linux-source-{kernel.series}"
    folder = f"{source}/drivers/firmware/efi/test"
    unpack = f'dpkg-deb --fsys-tarfile "$0" | tar -xO ./usr/src/{source}.tar.xz | tar -xJ -C "$1" {folder}'
    run_quietly("sh", "-c", unpack, packages[source], scratch)
    headers = tree / "usr/src"
    # The flavour's Makefile only includes the common one by its installed path, which is not where they lie here.
    run_quietly("make", "-s", "-C", headers / f"linux-headers-{kernel.release}", "-f",
                headers / f"linux-headers-{kernel.abi}-common/Makefile", f"M={scratch / folder}", "CONFIG_EFI_TEST=m",
                "modules")
    return scratch / folder / "efi_test.ko"


def make_root(kernel, packages, scratch):
    """The root as an ext4 image, with the modules in MODULE_FOLDER."""
    if os.geteuid() != 0:
        raise SystemExit("debootstrap makes device files and changes its root, which only root may do.")
    mirror = host_mirror()
    print(f"Making a root of Debian {SUITE} with {' '.join(GUEST_PACKAGES)} in {ROOT_IMAGE}", flush=True)
    root = scratch / "root"
    # In a mount namespace of its own, so that no mount inside the root outlives it, even if it is killed.
    run_quietly("unshare", "--mount", "--propagation", "private", "debootstrap", "--variant=minbase",
                f"--include={','.join(GUEST_PACKAGES)}", SUITE, root, mirror,
                env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL": "C"})
    modules = root / MODULE_FOLDER
    modules.mkdir(parents=True)
    shutil.copy(build_efi_test(kernel, packages, scratch), modules)
    run_quietly("dpkg-deb", "--extract", packages[f"linux-image-{kernel.release}"], scratch / "kernel")
    for name in KERNEL_MODULES:
        shutil.copy(next((scratch / "kernel").rglob(f"{name}.ko")), modules)
    image = scratch / ROOT_IMAGE.name
    run_quietly("/usr/sbin/mke2fs", "-q", "-t", "ext4", "-L", "fwts", "-d", root, image, f"{ROOT_SIZE_MIB}M")
    image.rename(ROOT_IMAGE)


def prepare():
    """The kernel whose modules the root holds. Only the first call, or one after a change of recipe, does any work."""
    debian.prepare()
    kernel = kernel_of(debian.KERNEL)
    FOLDER.mkdir(parents=True, exist_ok=True)
    recipe = hashlib.sha256(repr((SUITE, GUEST_PACKAGES, KERNEL_MODULES, MODULE_FOLDER, kernel)).encode()).hexdigest()
    with open(FOLDER / "recipe", "a+") as stamp:
        fcntl.flock(stamp, fcntl.LOCK_EX)
        stamp.seek(0)
        if stamp.read() == recipe and ROOT_IMAGE.exists():
            return kernel
        packages_folder = FOLDER / "packages"
        packages_folder.mkdir(exist_ok=True)
        packages = download(packages_folder, kernel_packages(kernel))
        with tempfile.TemporaryDirectory(dir=FOLDER) as scratch:
            make_root(kernel, packages, Path(scratch))
        stamp.truncate(0)
        stamp.write(recipe)
    return kernel
