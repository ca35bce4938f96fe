"""Measured boot on a TPM 2.0: what Linux reads of the event log, against the PCRs that the TPM holds."""

import hashlib
import re
import struct
import subprocess

import pytest

from tests.machine import debian
from tests.machine.flash import CODE_FLASH, image
from tests.machine.linux import Linux, systemd_boot_files
from tests.machine.test_resume import make_tpm  # noqa: F401 (a fixture)
from tests.machine.test_secure_boot import enrol, keys, signed_files  # noqa: F401 (keys is a fixture)
from tests.machine.test_shell import run, to_prompt

ALGORITHMS = {0x4: "sha1", 0xB: "sha256", 0xC: "sha384", 0xD: "sha512"}
EV_NO_ACTION, EV_SEPARATOR = 3, 4
EV_S_CRTM_VERSION, EV_EFI_VARIABLE_DRIVER_CONFIG, EV_EFI_ACTION, EV_EFI_PLATFORM_FIRMWARE_BLOB2 = 8, 0x80000001, 0x80000007, 0x8000000A
EV_EFI_BOOT_SERVICES_APPLICATION, EV_EFI_GPT_EVENT = 0x80000003, 0x80000006
EV_EFI_VARIABLE_AUTHORITY = 0x800000E0


def authenticode_sha256(path, folder):
    """The digest that efitools' hash-to-efi-sig-list puts in its one-entry list: after the list's header, an owner."""
    listed = folder / f"{path.name}.esl"
    subprocess.run(["hash-to-efi-sig-list", str(path), str(listed)], check=True, capture_output=True)
    return listed.read_bytes()[28 + 16:28 + 16 + 32]


def parse_log(log):
    """The records of a crypto-agile log: (pcr, type, {algorithm: digest}, data), after the Spec ID event."""
    _, _, _, size = struct.unpack_from("<II20sI", log)
    spec = log[32:32 + size]
    assert spec[:16] == b"Spec ID Event03\0"
    count, = struct.unpack_from("<I", spec, 24)
    sizes = dict(struct.unpack_from("<HH", spec, 28 + 4 * index) for index in range(count))
    records, offset = [], 32 + size
    while offset < len(log):
        pcr, kind, count = struct.unpack_from("<III", log, offset)
        offset += 12
        digests = {}
        for _ in range(count):
            algorithm, = struct.unpack_from("<H", log, offset)
            digests[algorithm] = log[offset + 2:offset + 2 + sizes[algorithm]]
            offset += 2 + sizes[algorithm]
        size, = struct.unpack_from("<I", log, offset)
        records.append((pcr, kind, digests, log[offset + 4:offset + 4 + size]))
        offset += 4 + size
    return sizes, records


def linux_log(linux):
    linux.run("mount -t securityfs none /sys/kernel/security")
    return parse_log(bytes.fromhex(
        linux.run("xxd -p /sys/kernel/security/tpm0/binary_bios_measurements").replace("\n", "")))


def check_replay(linux, sizes, records):
    for (name, pcr), value in replay(sizes, records).items():
        held = linux.run(f"cat /sys/class/tpm/tpm0/pcr-{name}/{pcr}")
        assert bytes.fromhex(held) == value, (name, pcr)


def replay(sizes, records):
    pcrs = {}
    for pcr, kind, digests, _ in records:
        if kind == EV_NO_ACTION:
            continue
        for algorithm, digest in digests.items():
            name = ALGORITHMS[algorithm]
            before = pcrs.get((name, pcr), bytes(sizes[algorithm]))
            pcrs[name, pcr] = hashlib.new(name, before + digest).digest()
    return pcrs


def tool_pcrs(output):
    """{(bank, pcr): value} from what tpm2 pcrread prints, or the replay at the end of tpm2 eventlog's listing."""
    pcrs, bank = {}, None
    for line in output.splitlines():
        if heading := re.fullmatch(r"\s*(sha\w*):\s*", line):
            bank = heading.group(1)
        elif bank and (value := re.fullmatch(r"\s*(\d+)\s*:\s*0x([0-9A-Fa-f]+)\s*", line)):
            pcrs[bank, int(value.group(1))] = bytes.fromhex(value.group(2))
    return pcrs


BANK_SIZES = {"sha1": (0x4, 20), "sha256": (0xB, 32), "sha384": (0xC, 48), "sha512": (0xD, 64)}


@pytest.mark.parametrize("board, device, banks", [
    ("q35", "tpm-crb", None), ("q35", "tpm-crb", "sha256"), ("pc", "tpm-tis", "sha256"),
    ("q35", "tpm-crb", "sha1,sha256,sha384"), ("pc", "tpm-tis", "sha1,sha256,sha384")])
def test_the_log_that_linux_reads_replays_to_the_pcrs(start_machine, make_disk, make_tpm, tmp_path, board, device,
                                                       banks):
    tpm = make_tpm(device, 2, banks)
    disk = make_disk(systemd_boot_files(debian.TPM_INITRD), size_mib=64)
    machine = start_machine(board=board, disks=[disk], options=tpm.options)
    linux = Linux(machine)
    complaints = linux.run("dmesg | grep -i -E 'tpm|tcg|event log' | grep -i -E 'error|fail|invalid|corrupt' || true")
    assert complaints == ""
    sizes, records = linux_log(linux)
    names = (banks or "sha1,sha256,sha384,sha512").split(",")
    assert sizes == dict(BANK_SIZES[name] for name in names), "every active bank of the TPM is extended"
    # The TPM tools read the same log and the same PCRs, and find them agree.
    replayed = tool_pcrs(linux.run("tpm2 eventlog /sys/kernel/security/tpm0/binary_bios_measurements 2>&1"
                                   " | sed -n '/^pcrs:/,$p'"))
    held = tool_pcrs(linux.run(f"tpm2 pcrread {'+'.join(f'{name}:0,1,2,3,4,5,6,7' for name in names)}"))
    assert {bank for bank, _ in replayed} == set(names)
    assert set(held) == {(name, pcr) for name in names for pcr in range(8)}
    assert all(replayed[key] == value for key, value in held.items() if key in replayed)
    assert {pcr for _, pcr in replayed} >= set(range(8))
    assert [(pcr, kind) for pcr, kind, _, _ in records[:3]] == [
        (0, EV_S_CRTM_VERSION), (0, EV_EFI_PLATFORM_FIRMWARE_BLOB2), (0, EV_EFI_PLATFORM_FIRMWARE_BLOB2)]
    # The blobs are the two volumes as the code flash holds them, which ends at 4 GiB.
    code = CODE_FLASH.read_bytes()
    for _, _, digests, data in records[1:3]:
        base, length = struct.unpack_from("<QQ", data, 1 + data[0])
        start = base - (1 << 32) + len(code)
        assert 0 <= start and start + length <= len(code)
        if 0xB in digests:
            assert digests[0xB] == hashlib.sha256(code[start:start + length]).digest()
    policy = [data[32:].decode("utf-16-le", "replace")[:int.from_bytes(data[16:24], "little")]
              for pcr, kind, _, data in records if kind == EV_EFI_VARIABLE_DRIVER_CONFIG]
    assert policy == ["SecureBoot", "PK", "KEK", "db", "dbx"]
    assert sorted(pcr for pcr, kind, _, _ in records if kind == EV_SEPARATOR) == list(range(8))
    actions = [(pcr, data) for pcr, kind, _, data in records if kind == EV_EFI_ACTION]
    assert actions[0] == (4, b"Calling EFI Application from Boot Option")
    assert actions[-2:] == [(5, b"Exit Boot Services Invocation"), (5, b"Exit Boot Services Returned with Success")]
    tables = [data for pcr, kind, _, data in records if kind == EV_EFI_GPT_EVENT]
    assert len(tables) == 1 and tables[0][:8] == b"EFI PART" and struct.unpack_from("<Q", tables[0], 92) == (1,)
    applications = [digests[0xB] for pcr, kind, digests, _ in records if kind == EV_EFI_BOOT_SERVICES_APPLICATION]
    assert applications[:2] == [authenticode_sha256(debian.SYSTEMD_BOOT, tmp_path),
                                authenticode_sha256(debian.KERNEL, tmp_path)]
    check_replay(linux, sizes, records)


def test_with_secure_boot_on_the_db_entry_that_lets_the_loader_and_kernel_in_is_measured_once(
        start_machine, make_disk, make_tpm, keys):
    variables = enrol(start_machine, make_disk, keys)
    tpm = make_tpm("tpm-crb")
    machine = start_machine(disks=[make_disk(signed_files(keys, keys["loader"]))], variables=variables,
                            options=tpm.options)
    linux = Linux(machine)
    sizes, records = linux_log(linux)
    policy = [(kind, data) for pcr, kind, _, data in records if pcr == 7]
    assert [kind for kind, _ in policy][-2:] == [EV_SEPARATOR, EV_EFI_VARIABLE_AUTHORITY]
    authority = policy[-1][1]
    name_length = int.from_bytes(authority[16:24], "little")
    assert authority[32:32 + 2 * name_length].decode("utf-16-le") == "db"
    assert authority[32 + 2 * name_length + 16:] == keys["db"].der.read_bytes(), "the owner, then the certificate"
    check_replay(linux, sizes, records)


def test_tcg2_refuses_what_its_callers_get_wrong(start_machine, make_disk, make_tpm):
    tpm = make_tpm("tpm-crb")
    machine = start_machine(disks=[make_disk({"tcg2.efi": image("Tcg2Probe")})], options=tpm.options)
    to_prompt(machine)
    answered = dict(line.split(" ", 1) for line in run(machine, "tcg2.efi").splitlines() if " " in line)
    assert answered == {
        "capability-short": "Buffer Too Small", "size": "36", "capability": "Success", "present": "1 logs 2",
        "log-1.2": "Invalid Parameter", "log": "Success", "truncated": "0 ordered 1",
        "extend": "Success", "extend-only": "Success", "no-data": "Invalid Parameter", "no-event": "Invalid Parameter",
        "pcr-24": "Invalid Parameter", "header-size": "Invalid Parameter", "event-size": "Invalid Parameter",
        "not-pe": "Unsupported", "command": "Success", "command-small": "Buffer Too Small",
        "command-null": "Invalid Parameter", "banks": "Success", "active": "F"}
