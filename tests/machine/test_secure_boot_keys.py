"""The key variables of secure boot on the real machine, set from the shell through dmpstore's save files with keys
that the openssl tool makes: enrolment and the modes, refused and accepted changes in user mode, custom mode left at
the next start, and the defaults that the host hands in."""

import re
from pathlib import Path

from tests.machine.disks import tool
from tests.machine.flash import image
from tests.machine.linux import COMMAND_LINE, Linux, kernel_files
from tests.machine.secure_boot import (APPEND, CUSTOM_MODE, DATABASE, GLOBAL, SHA256, WRITE, Key, key_writes,
                                       signature_list, signed_write, stamp)
from tests.machine.test_shell import run, start_shell, to_prompt  # noqa: F401 (a fixture)

GLOBAL_TEXT = str(GLOBAL).upper()
DATABASE_TEXT = str(DATABASE).upper()


def variable(machine, name, vendor=GLOBAL_TEXT):
    """What dmpstore shows of a variable: its size and bytes, or None."""
    shown = run(machine, f"dmpstore {name} -guid {vendor}")
    size = re.search(r"DataSize = 0x([0-9A-F]+)", shown.replace("\n", ""))  # A long line wraps at 80 columns.
    if not size:
        return None
    dumped = "".join("".join(re.findall(r"[0-9A-F]{2}", line))
                     for line in re.findall(r"^ *[0-9A-F]{8}: ([0-9A-F -]+) ", shown, re.MULTILINE))
    return bytes.fromhex(dumped)[:int(size[1], 16)]


def test_keys_set_from_the_shell_turn_secure_boot_on_and_only_signed_changes_follow(start_shell, tmp_path):
    pk, kek, db, other = (Key(tmp_path, name) for name in ("pk", "kek", "db", "other"))
    digests = signature_list(SHA256, [bytes(range(32))])
    files = {
        # In setup mode the databases need only the header, and the PK signs itself.
        "enrol.bin": key_writes(("KEK", signed_write("KEK", kek.signature_list(), stamp(2026, 1, 1)), WRITE),
                                ("db", signed_write("db", db.signature_list(), stamp(2026, 1, 1)), WRITE),
                                ("PK", signed_write("PK", pk.signature_list(), stamp(2026, 1, 1), pk), WRITE)),
        "by_db.bin": key_writes(("db", signed_write("db", digests, stamp(2026, 2, 1), db), WRITE)),
        "unsigned.bin": key_writes(("db", signed_write("db", digests, stamp(2026, 2, 1)), WRITE)),
        "other_pk.bin": key_writes(("PK", signed_write("PK", other.signature_list(), stamp(2026, 2, 1), other), WRITE)),
        "append.bin": key_writes(("db", signed_write("db", digests, stamp(2025, 1, 1), kek, WRITE | APPEND),
                                  WRITE | APPEND)),
    }
    machine, _ = start_shell(files)
    assert variable(machine, "SetupMode") == b"\x01"
    assert variable(machine, "SecureBoot") == b"\x00"
    assert "Failed" not in run(machine, "dmpstore -all -l enrol.bin")
    assert variable(machine, "SetupMode") == b"\x00"
    assert variable(machine, "PK") == pk.signature_list()

    machine.type("reset\r")
    to_prompt(machine)
    assert variable(machine, "SecureBoot") == b"\x01"
    for refused in ("by_db.bin", "unsigned.bin", "other_pk.bin"):
        assert "Failed to set variable" in run(machine, f"dmpstore -all -l {refused}").replace("\n", "")
    assert "Security Violation" in run(machine, "dmpstore -all -l by_db.bin").replace("\n", "")
    assert variable(machine, "db", DATABASE_TEXT) == db.signature_list()
    assert "Failed" not in run(machine, "dmpstore -all -l append.bin")
    assert variable(machine, "db", DATABASE_TEXT) == db.signature_list() + digests

    # The shell runs from the firmware's own volume, so the switches are open to it; custom mode ends with the boot.
    run(machine, f"setvar CustomMode -guid {str(CUSTOM_MODE).upper()} -nv -bs =01")
    assert variable(machine, "CustomMode", str(CUSTOM_MODE).upper()) == b"\x01"
    assert "Failed" not in run(machine, "dmpstore -all -l unsigned.bin")
    machine.type("reset\r")
    to_prompt(machine)
    assert variable(machine, "CustomMode", str(CUSTOM_MODE).upper()) == b"\x00"
    assert variable(machine, "db", DATABASE_TEXT) == digests


def test_the_hosts_defaults_are_read_only_and_only_well_formed_ones_are_there(start_shell, tmp_path):
    pk = Key(tmp_path, "pk")
    (tmp_path / "pk.esl").write_bytes(pk.signature_list())
    (tmp_path / "db.esl").write_bytes(pk.signature_list()[:-5])
    options = ["-fw_cfg", f"name=opt/lumvo/PKDefault,file={tmp_path / 'pk.esl'}",
               "-fw_cfg", f"name=opt/lumvo/dbDefault,file={tmp_path / 'db.esl'}"]
    machine, _ = start_shell({}, options=options)
    assert variable(machine, "PKDefault") == pk.signature_list()
    assert variable(machine, "dbDefault") is None
    assert "Unable to set" in run(machine, f"setvar PKDefault -guid {GLOBAL_TEXT} -bs -rt =01").replace("\n", "")
    assert variable(machine, "PKDefault") == pk.signature_list()


def octal_escapes(data):
    return "".join(f"\\{byte:03o}" for byte in data)


def put(linux, path, data):
    """A file in the guest, typed in pieces that its terminal's lines can hold."""
    linux.run(f": > {path}")
    for start in range(0, len(data), 512):
        linux.run(f"printf '{octal_escapes(data[start:start + 512])}' >> {path}")


def mutable_program(folder):
    """A program for the guest that clears a file's immutable flag."""
    program = folder / "mutable"
    tool("clang-19", "-Os", "-static", "-nostdlib", "-fno-pic", "-fuse-ld=lld", "-Wl,-s", "-Wl,--build-id=none",
         "-Wl,-z,norelro", "-Wl,--no-rosegment", "-o", program, Path(__file__).parent / "guest" / "mutable.c")
    return program.read_bytes()


def efivar(linux, name):
    """A variable as efivarfs shows it: the attributes, then the data."""
    vendor = DATABASE if name.startswith("db") else GLOBAL
    return bytes.fromhex(linux.run(f"od -An -v -tx1 /sys/firmware/efi/efivars/{name}-{vendor}").replace(" ", "")
                         .replace("\n", ""))


def test_linux_changes_keys_only_as_their_signers_allow_through_the_runtime_crypto_driver(start_shell, tmp_path):
    pk, kek, db = (Key(tmp_path, name) for name in ("pk", "kek", "db"))
    digests = signature_list(SHA256, [bytes(range(32))])
    enrol = key_writes(("KEK", signed_write("KEK", kek.signature_list(), stamp(2026, 1, 1)), WRITE),
                       ("db", signed_write("db", db.signature_list(), stamp(2026, 1, 2), kek), WRITE),
                       ("PK", signed_write("PK", pk.signature_list(), stamp(2026, 1, 1), pk), WRITE))
    machine, _ = start_shell(kernel_files() | {"enrol.bin": enrol})
    assert "Failed" not in run(machine, "dmpstore -all -l enrol.bin")
    machine.type(f"vmlinuz initrd=initrd {COMMAND_LINE}\r")
    linux = Linux(machine)
    put(linux, "/mutable", mutable_program(tmp_path))
    linux.run("chmod +x /mutable")

    def write(name, data, attributes=WRITE):
        """Each write to efivarfs begins with the attributes, the append flag among them."""
        vendor = DATABASE if name.startswith("db") else GLOBAL
        path = f"/sys/firmware/efi/efivars/{name}-{vendor}"
        put(linux, "/write", attributes.to_bytes(4, "little") + data)
        return linux.run(f"/mutable {path}; cat /write 2>&1 >> {path}; true")

    kept = WRITE.to_bytes(4, "little")
    refused = {
        "an append signed by the db key": ("db", signed_write("db", digests, stamp(2026, 3, 1), db, WRITE | APPEND),
                                           WRITE | APPEND),
        "db replayed with an older stamp": ("db", signed_write("db", digests, stamp(2026, 1, 1), kek), WRITE),
        "db unsigned": ("db", signed_write("db", digests, stamp(2026, 3, 1)), WRITE),
        "KEK signed by the KEK": ("KEK", signed_write("KEK", kek.signature_list(), stamp(2026, 3, 1), kek), WRITE),
    }
    for what, (name, data, attributes) in refused.items():
        assert "Permission denied" in write(name, data, attributes), what
    assert efivar(linux, "db") == kept + db.signature_list()
    assert efivar(linux, "KEK") == kept + kek.signature_list()

    # Twice, since a check leaves nothing of itself in the driver for the next.
    by_kek = signed_write("db", digests, stamp(2026, 3, 1), kek, WRITE | APPEND)
    assert write("db", by_kek, WRITE | APPEND) == ""
    assert write("db", by_kek, WRITE | APPEND) == ""
    assert efivar(linux, "db") == kept + db.signature_list() + digests

    # A signed empty PK is setup mode at once, and secure boot is off from the next start.
    assert efivar(linux, "SetupMode")[4:] == b"\x00"
    assert write("PK", signed_write("PK", b"", stamp(2026, 4, 1), pk)) == ""
    assert efivar(linux, "SetupMode")[4:] == b"\x01"
    machine.type("reboot -f\n")
    to_prompt(machine)
    assert variable(machine, "SecureBoot") == b"\x00"

    # In setup mode a PK that signs itself leaves it at once, and secure boot is on from the next start.
    machine.type(f"vmlinuz initrd=initrd {COMMAND_LINE}\r")
    linux = Linux(machine)
    put(linux, "/mutable", mutable_program(tmp_path))
    linux.run("chmod +x /mutable")
    assert write("PK", signed_write("PK", pk.signature_list(), stamp(2026, 5, 1), pk)) == ""
    assert efivar(linux, "SetupMode")[4:] == b"\x00"
    machine.type("reboot -f\n")
    to_prompt(machine)
    assert variable(machine, "SecureBoot") == b"\x01"


def test_the_switches_lock_once_an_image_from_the_disk_has_started(start_shell):
    machine, _ = start_shell({"t.efi": image("ShellClient")})
    switches = {"CustomMode": str(CUSTOM_MODE).upper(), "SecureBootEnable": "F0A30BC7-AF08-4556-99C4-001009C93A44"}
    for name, vendor in switches.items():
        assert "Unable" not in run(machine, f"setvar {name} -guid {vendor} -nv -bs =00")
    run(machine, "t")
    for name, vendor in switches.items():
        assert "Unable to set" in run(machine, f"setvar {name} -guid {vendor} -nv -bs =01").replace("\n", "")
        assert variable(machine, name, vendor) == b"\x00"
    # Until the next reset.
    machine.type("reset\r")
    to_prompt(machine)
    assert "Unable" not in run(machine, f"setvar CustomMode -guid {switches['CustomMode']} -nv -bs =01")
