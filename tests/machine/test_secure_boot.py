"""Secure boot as users meet it: keys enrolled through dmpstore in setup mode, Debian's systemd-boot and kernel signed
with sbsign, refusals by db and by dbx that automatic boot and the shell report, and dbx emptied again."""

import subprocess
from pathlib import Path

import pytest

from tests.machine import debian
from tests.machine.disks import DEFAULT_LOADER
from tests.machine.linux import Linux, systemd_boot_files
from tests.machine.qemu import Machine
from tests.machine.secure_boot import (OWNER, SHA256, WRITE, X509, X509_SHA256, Key, authenticode_digest, hash_list,
                                       key_writes, sign_image, signature_list, signed_write, stamp, tbs_digest)
from tests.machine.form_screen import choose
from tests.machine.test_setup import enter_setup
from tests.machine.test_shell import run, to_prompt

ENROLLED = stamp(2026, 1, 1)
GLOBAL, IMAGE_SECURITY = "8be4df61-93ca-11d2-aa0d-00e098032b8c", "d719b2cb-3d3a-4596-a3bc-dad00e67656f"


def efitools_list(key):
    """cert-to-efi-sig-list's list of the key's certificate, under the owner that the tests enrol with."""
    listed = key.folder / f"{key.name}.esl"
    subprocess.run(["cert-to-efi-sig-list", "-g", str(OWNER), key.pem, listed], check=True, capture_output=True)
    return listed.read_bytes()
LATER = stamp(2026, 2, 1)


@pytest.fixture(scope="module")
def keys(tmp_path_factory):
    """The keys, and the loader and kernel signed by the db key, by another key, and signed with a byte changed."""
    folder = tmp_path_factory.mktemp("keys")
    debian.prepare()
    made = {name: Key(folder, name) for name in ("pk", "kek", "db", "other")}
    made["loader"] = sign_image(made["db"], debian.SYSTEMD_BOOT, folder / "loader.efi")
    made["kernel"] = sign_image(made["db"], debian.KERNEL, folder / "vmlinuz")
    made["other loader"] = sign_image(made["other"], debian.SYSTEMD_BOOT, folder / "other.efi")
    for signed in ("loader", "kernel"):
        subprocess.run(["sbverify", "--cert", made["db"].pem, made[signed]], check=True, capture_output=True)
    changed = bytearray(made["loader"].read_bytes())
    changed[len(changed) // 2] ^= 1
    made["changed loader"] = folder / "changed.efi"
    made["changed loader"].write_bytes(changed)
    return made


def enrolment(keys, dbx=None, db_hashes=b""):
    """dmpstore's file of the writes that leave setup mode: KEK, db and dbx need no signer there, and PK signs itself
    last."""
    db = keys["db"].signature_list() + db_hashes
    lists = [("KEK", keys["kek"].signature_list()), ("db", db), *([("dbx", dbx)] if dbx else []),
             ("PK", keys["pk"].signature_list())]
    return key_writes(*[(name, signed_write(name, data, ENROLLED, keys["pk"] if name == "PK" else None), WRITE)
                        for name, data in lists])


def enrol(start_machine, make_disk, keys, dbx=None, db_hashes=b""):
    """The variables of a machine whose keys the shell has loaded; secure boot is on from its next start."""
    machine = start_machine(disks=[make_disk({"keys.bin": enrolment(keys, dbx, db_hashes)})])
    to_prompt(machine)
    loaded = run(machine, "dmpstore -all -l keys.bin")
    assert loaded.count("DataSize") == (4 if dbx else 3) and "Failed" not in loaded, loaded
    machine.type("reset -s\r")
    assert machine.wait_for_exit() == 0
    return machine.variables


def signed_files(keys, loader):
    return systemd_boot_files() | {DEFAULT_LOADER: loader, "vmlinuz": keys["kernel"]}


@pytest.mark.parametrize("board, loader_in_db", [("q35", "signature"), ("pc", "signature"), ("q35", "digest")])
def test_a_loader_and_kernel_that_db_lets_in_boot_linux_with_secure_boot_on(start_machine, make_disk, keys, board,
                                                                            loader_in_db):
    """By the signature's key, or by the digest of Debian's unsigned loader, as hash-to-efi-sig-list gives it."""
    unsigned = loader_in_db == "digest"
    hashes = hash_list(debian.SYSTEMD_BOOT, keys["db"].folder) if unsigned else b""
    assert len(hashes) == (76 if unsigned else 0)
    variables = enrol(start_machine, make_disk, keys, db_hashes=hashes)
    loader = debian.SYSTEMD_BOOT if unsigned else keys["loader"]
    machine = start_machine(board=board, disks=[make_disk(signed_files(keys, loader))], variables=variables)
    linux = Linux(machine)
    assert "Secure boot enabled" in linux.run("dmesg")
    if not unsigned:
        # Each key as efivarfs gives it: the attributes of a time-based authenticated variable, then exactly the list
        # that efitools makes of the certificate.
        for name, vendor, key in (("PK", GLOBAL, "pk"), ("KEK", GLOBAL, "kek"), ("db", IMAGE_SECURITY, "db")):
            held = bytes.fromhex(linux.run(f"xxd -p /sys/firmware/efi/efivars/{name}-{vendor}").replace("\n", ""))
            assert held == b"\x27\0\0\0" + efitools_list(keys[key]), name
        assert linux.run(f"xxd -p /sys/firmware/efi/efivars/SecureBoot-{GLOBAL}") == "0600000001"
    linux.power_off()


@pytest.mark.parametrize("refused", ["unsigned", "other key", "changed byte"])
def test_loaders_that_no_key_lets_in_are_refused_and_automatic_boot_goes_on(start_machine, make_disk, keys, refused):
    loader = {"unsigned": debian.SYSTEMD_BOOT, "other key": keys["other loader"],
              "changed byte": keys["changed loader"]}[refused]
    variables = enrol(start_machine, make_disk, keys)
    machine = start_machine(disks=[make_disk(signed_files(keys, loader))], variables=variables)
    machine.wait_for('"UEFI Misc Device" did not boot: Security Violation')
    to_prompt(machine)
    assert run(machine, r"\EFI\BOOT\BOOTX64.EFI") == "Command Error Status: Security Violation\n"
    assert run(machine, r"load \EFI\BOOT\BOOTX64.EFI") == "Image 'FS0:\\EFI\\BOOT\\BOOTX64.EFI' is not an image.\n"


def revocations(keys):
    db = keys["db"].der.read_bytes()
    return {
        "loader's digest": signature_list(SHA256, [authenticode_digest(keys["loader"].read_bytes())]),
        "db certificate": signature_list(X509, [db]),
        "db certificate's digest": signature_list(X509_SHA256, [tbs_digest(db) + bytes(range(16))]),
    }


@pytest.mark.parametrize("revoked", ["loader's digest", "db certificate", "db certificate's digest"])
def test_dbx_refuses_until_its_entry_is_deleted(start_machine, make_disk, keys, revoked):
    variables = enrol(start_machine, make_disk, keys, dbx=revocations(keys)[revoked])
    empty_dbx = key_writes(("dbx", signed_write("dbx", b"", LATER, keys["kek"]), WRITE))
    disk = make_disk(signed_files(keys, keys["loader"]) | {"nodbx.bin": empty_dbx})
    machine = start_machine(disks=[disk], variables=variables)
    machine.wait_for('"UEFI Misc Device" did not boot: Access Denied')
    to_prompt(machine)
    assert run(machine, r"\EFI\BOOT\BOOTX64.EFI") == "Command Error Status: Access Denied\n"
    assert "Failed" not in run(machine, "dmpstore -all -l nodbx.bin")
    machine.type("reset\r")
    linux = Linux(machine)
    assert "Secure boot enabled" in linux.run("dmesg")
    linux.power_off()


def test_the_boot_manager_shows_a_refusal_until_a_key_is_pressed(start_machine, make_disk, keys):
    variables = enrol(start_machine, make_disk, keys)
    machine = start_machine(disks=[make_disk(signed_files(keys, debian.SYSTEMD_BOOT))], variables=variables)
    enter_setup(machine)
    choose(machine, "Boot Manager", "UEFI Misc Device")
    machine.wait_for_screen("Press any key to continue...")
    machine.press("Enter")
    machine.wait_for_screen(lambda screen: "Boot Manager Menu" in machine.screen_text and
                            "Press any key" not in machine.screen_text)
