"""The key variables of secure boot on the real machine, set from the shell through dmpstore's save files with keys
that the openssl tool makes: enrolment and the modes, refused and accepted changes in user mode, custom mode left at
the next start, and the defaults that the host hands in."""

import re

from tests.machine.secure_boot import (APPEND, CUSTOM_MODE, DATABASE, GLOBAL, SHA256, WRITE, Key, key_writes,
                                       signature_list, signed_write, stamp)
from tests.machine.test_shell import run, start_shell, to_prompt  # noqa: F401 (a fixture)

GLOBAL_TEXT = str(GLOBAL).upper()
DATABASE_TEXT = str(DATABASE).upper()


def variable(machine, name, vendor=GLOBAL_TEXT):
    """What dmpstore shows of a variable: its size and bytes, or None."""
    shown = run(machine, f"dmpstore {name} -guid {vendor}")
    size = re.search(r"DataSize = 0x([0-9A-F]+)", shown)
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
