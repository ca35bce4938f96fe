"""Sleeping and waking, and the TPM across both."""

import re
import struct
import tempfile

import pytest

from tests.machine.disks import DEFAULT_LOADER, MIB
from tests.machine.flash import image
from tests.machine.linux import Linux, systemd_boot_files
from tests.machine.tpm import Tpm

PAGE = 4096
TPM_12, TPM_20 = "8B01E5B6-4F19-46E8-AB93-1C53671B90CC", "286BF25A-C2C3-408C-B3B4-25E6758B7317"
STARTUP, CHANGE_AUTH = 0x144, 0x129
SUCCESS, BAD_PASSWORD, BAD_FIRST_PARAMETER = 0, 0x9A2, 0x1C4

# TPM2_HierarchyChangeAuth of the platform hierarchy, from the empty password to the empty password.
TRY_EMPTY_PASSWORD = struct.pack(">HIIIIIHBHH", 0x8002, 29, CHANGE_AUTH, 0x4000000C, 9, 0x40000009, 0, 0, 0, 0)
TPM_12_GET_RANDOM = struct.pack(">HIII", 0xC1, 14, 0x46, 4)


@pytest.fixture
def make_tpm():
    tpms = []
    with tempfile.TemporaryDirectory() as folder:  # A socket's path must be short.
        yield lambda *arguments: tpms.append(Tpm(folder, *arguments)) or tpms[-1]
        for tpm in tpms:
            tpm.stop()


def start_sleeper(start_machine, make_disk, **arguments):
    """A machine that has gone to sleep."""
    machine = start_machine(disks=[make_disk({DEFAULT_LOADER: image("Sleeper")})], memory="64M", **arguments)
    machine.wait_for("good night\n")
    machine.wait_until_asleep()
    return machine


def firmware_pages(machine):
    return {int(base, 16) + page * PAGE for base, pages in re.findall(r"NVS (\w+) (\w+)", machine.transcript)
            for page in range(int(pages, 16))}


def wake(machine):
    machine.qmp("system_wakeup")
    machine.wait_for("@")


def sleep_and_wake(linux):
    linux.machine.type("echo mem > /sys/power/state; echo slept $?\n")
    linux.machine.wait_until_asleep()
    linux.machine.qmp("system_wakeup")
    linux.machine.wait_for("slept 0\n")


def ask_tpm(linux, command):
    """The response code."""
    escaped = "".join(f"\\x{byte:02x}" for byte in command)
    linux.run(f"printf '{escaped}' > /tmp/command; tpm=/dev/$(ls /sys/class/tpm)")
    response = linux.run("{ dd if=/tmp/command status=none >&3; dd bs=4096 count=1 status=none <&3 | xxd -p; } 3<>$tpm")
    return int(response[12:20], 16)


@pytest.mark.parametrize("board, processors, tpm_device", [
    ("q35", 1, None), ("q35", 4, "tpm-crb"), ("pc", 1, "tpm-tis"), ("pc", 4, None)])
def test_linux_goes_on_after_sleeping(start_machine, make_disk, make_tpm, board, processors, tpm_device):
    tpm = tpm_device and make_tpm(tpm_device)
    linux = Linux(start_machine(board=board, processors=processors, memory="256M", disks=[make_disk(systemd_boot_files())],
                                options=tpm.options if tpm else []))
    linux.run("for copy in $(seq 24); do cat /bin/busybox; done > /tmp/large")
    checksum = linux.run("md5sum /tmp/large")
    assert not tpm or ask_tpm(linux, TRY_EMPTY_PASSWORD) == BAD_PASSWORD
    read_pcrs = "cat /sys/class/tpm/tpm0/pcr-sha256/[0-7]"
    pcrs = tpm and linux.run(read_pcrs)

    for number in range(3):
        sleep_and_wake(linux)
        linux.run(f"efibootmgr --quiet --timeout {number + 5}")
        assert f"Timeout: {number + 5} seconds" in linux.run("efibootmgr")
    assert linux.run("md5sum /tmp/large") == checksum
    assert linux.run("nproc") == str(processors)
    assert linux.run("dd if=/dev/vda1 bs=512 count=1 iflag=direct status=none | head -c 11 | tail -c 8") == "mkfs.fat"
    if not tpm:
        return
    assert tpm.outcomes(STARTUP) == [SUCCESS] * 4
    assert linux.run(read_pcrs) == pcrs, "a resume keeps the boot's measurements"
    assert ask_tpm(linux, TRY_EMPTY_PASSWORD) == BAD_PASSWORD
    assert tpm.outcomes(CHANGE_AUTH).count(SUCCESS) == 1, "the saved state has the first password"

    # Without its driver, nothing has the TPM save its state.
    linux.run("cd -P /sys/class/tpm/tpm0/device; device=${PWD##*/}; cd -P driver; echo $device > unbind")
    sleep_and_wake(linux)
    linux.run("echo $device > bind")
    assert ask_tpm(linux, TRY_EMPTY_PASSWORD) == BAD_PASSWORD
    assert tpm.outcomes(CHANGE_AUTH).count(SUCCESS) == 2


def test_linux_uses_a_tpm_12(start_machine, make_disk, make_tpm):
    linux = Linux(start_machine(disks=[make_disk(systemd_boot_files())], options=make_tpm("tpm-tis", 1).options))
    assert ask_tpm(linux, TPM_12_GET_RANDOM) == SUCCESS


@pytest.mark.parametrize("device, version, found", [
    ("tpm-tis", 2, f"1 {TPM_20}"), ("tpm-crb", 2, f"2 {TPM_20}"), ("tpm-tis", 1, f"0 {TPM_12}")])
def test_a_tpm_that_saved_no_state_is_protected_anew(start_machine, make_disk, make_tpm, device, version, found):
    tpm = make_tpm(device, version)
    machine = start_sleeper(start_machine, make_disk, options=tpm.options)
    assert f"TPM {found}\n" in machine.transcript
    wake(machine)
    assert tpm.outcomes(STARTUP) == ([SUCCESS, BAD_FIRST_PARAMETER, SUCCESS] if version == 2 else [])
    assert tpm.outcomes(CHANGE_AUTH) == ([SUCCESS, SUCCESS] if version == 2 else [])


@pytest.mark.parametrize("bits, board, processor, state", [
    (16, "q35", "qemu64", r"CS =\w+ 000\w\w120 0000ffff .*CR0=\w{7}[02468ace] "),
    (32, "pc", "qemu64", r"CS32.*CR0=0\w{6}[13579bdf] .*EFER=0{16}"),
    (64, "q35", "qemu64,pdpe1gb=on", r"CS64"),
], ids=["real mode", "protected mode", "long mode"])
def test_waking_changes_nothing_but_the_firmwares_memory(start_machine, make_disk, bits, board, processor, state):
    machine = start_sleeper(start_machine, make_disk, board=board, fw_cfg={"opt/lumvo/wake": bits}, options=["-cpu", processor])
    assert "TPM 3 00000000-" in machine.transcript
    before, variables = machine.read_memory(0, 64 * MIB), machine.variables.read_bytes()
    wake(machine)
    after = machine.read_memory(0, 64 * MIB)
    changed = {page for page in range(0, len(before), PAGE) if before[page:page + PAGE] != after[page:page + PAGE]}
    assert changed and changed <= firmware_pages(machine)
    assert machine.variables.read_bytes() == variables
    registers = machine.monitor("info registers")
    assert re.search(state, registers, re.DOTALL), registers


def fw_cfg_file_starts(machine):
    """The first four bytes of each, as a number."""
    starts = []
    for item in range(0x20, 0x40):
        machine.monitor(f"o /h 0x510 {item:#x}")
        starts.append(sum(int(machine.monitor("i /b 0x511").split("=")[1], 16) << shift for shift in (0, 8, 16, 24)))
    return starts


def test_waking_restores_what_the_host_forgets(start_machine, make_disk):
    devices = ["vmgenid", "pci-bridge,id=bridge,chassis_nr=1,addr=8", "pci-testdev,bus=bridge,addr=2"]
    machine = start_sleeper(start_machine, make_disk, options=[word for device in devices for word in ("-device", device)])
    before = machine.qmp("query-pci"), fw_cfg_file_starts(machine)
    assert any(start & -PAGE in firmware_pages(machine) for start in before[1]), "the host was given a pointer"
    for _ in range(2):
        wake(machine)
        assert (machine.qmp("query-pci"), fw_cfg_file_starts(machine)) == before
        machine.monitor("o /h 0x604 0x2400")  # To sleep again.
        machine.wait_until_asleep()
