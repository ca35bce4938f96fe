"""The secure-boot key pages on the real machine, reached through setup, since an image from a disk would lock custom
mode: a certificate and an unsigned image from a FAT disk go into db as efitools would list them, with the owner typed
on the page, a text file named as a certificate is refused, and the keys are reset to the defaults that the host hands
in."""

import re
import struct
import subprocess
import uuid

import pytest

from tests.machine import debian
from tests.machine.disks import DEFAULT_LOADER
from tests.machine.flash import image
from tests.machine.form_screen import choose, pick
from tests.machine.linux import Linux, systemd_boot_files
from tests.machine.secure_boot import Key, sign_image
from tests.machine.test_setup import enter_setup
from tests.machine.test_shell import run

IMAGE_SECURITY = "D719B2CB-3D3A-4596-A3BC-DAD00E67656F"
GLOBAL = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"
CUSTOM_MODE = "C076EC0C-7028-4399-A072-71EE5C448B9F"
OWNER = "12345678-1234-1234-1234-123456789abc"
X509 = uuid.UUID("A5C059A1-94E4-4AA7-87B5-AB155C2BF072")
LIST_HEADER = 28
OWNER_SIZE = 16


def dumped_bytes(shown):
    """The data of dmpstore's hexadecimal lines."""
    rows = re.findall(r"^\s*[0-9A-F]{8}: ((?:[0-9A-F]{2}[ -]){1,16})", shown, re.MULTILINE)
    return bytes.fromhex("".join(rows).replace("-", " "))


def certificate(folder, name):
    path = folder / f"{name}.der"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", f"/CN={name}", "-days", "30",
                    "-keyout", folder / f"{name}.key", "-outform", "DER", "-out", path],
                   check=True, capture_output=True)
    return path


def open_pages(machine):
    enter_setup(machine)
    choose(machine, "Device Manager", "Secure Boot Configuration")
    machine.wait_for_screen("Current Secure Boot State")


def leave_pages(machine):
    """From the pages through the front page on to the boot options, saving changed settings on the way; those that
    ask for a reset get one."""
    machine.press("Esc")
    machine.wait_for_screen(lambda _: "Device Manager" in machine.screen_text or "Save Changes" in machine.screen_text)
    if "Save Changes" in machine.screen_text:
        machine.type("y")
        machine.wait_for_screen("Device Manager")
    machine.settle()
    machine.press("Esc")
    machine.wait_for_screen("Continue")
    choose(machine, "Continue")
    # Saved settings that ask for a reset get one.
    machine.wait_for_screen(lambda _: any(text in machine.screen_text
                                          for text in ("to reset", "startup.nsh", debian.PROMPT.strip())))
    if "to reset" in machine.screen_text:
        machine.press("Enter")
    elif debian.PROMPT.strip() in machine.screen_text:
        machine.type("\n")  # Linux booted without a reset, and its prompt is seen; a new one for those who wait.


def leave_for_the_shell(machine):
    """From the pages to the shell, in the disk's folder."""
    leave_pages(machine)
    machine.wait_for("to skip startup.nsh")
    machine.press("Esc")
    machine.wait_for("Shell> ")
    run(machine, "fs0:")


def enroll(machine, file, options=("DB Options", "Enroll Signature"), using="Enroll Signature Using File",
           owner=OWNER):
    """A key from a file of the disk through the pages, from the custom options; PK's page asks for no owner."""
    choose(machine, *options)
    if owner:
        choose(machine, "Signature GUID")
        machine.type(owner + "\r")
        machine.wait_for_screen(owner.upper()[:26])  # It wraps there.
    choose(machine, using)
    machine.wait_for_screen("NO VOLUME LABEL")  # The only volume, and so the highlighted one.
    machine.settle()
    machine.press("Enter")
    choose(machine, file)
    machine.wait_for_screen(f"\\{file}")
    choose(machine, "Commit Changes and Exit")


def efitools_list(tmp_path, tool, *arguments):
    listed = tmp_path / "listed.esl"
    subprocess.run([tool, *arguments, listed], check=True, capture_output=True)
    return listed.read_bytes()


def test_a_certificate_and_an_image_are_enrolled_into_db_and_a_text_named_db_cer_is_refused(start_machine, make_disk,
                                                                                               tmp_path):
    der = certificate(tmp_path, "db")
    loader = image("ShowFormSet")
    disk = make_disk({"db.der": der, "db.cer": "no certificate at all\r\n", "loader.efi": loader})
    machine = start_machine(disks=[disk])
    open_pages(machine)
    machine.wait_for_screen("Disabled")

    pick(machine, "Secure Boot Mode", "Custom Mode")
    choose(machine, "Custom Secure Boot Options")
    enroll(machine, "db.cer")
    machine.wait_for_screen("ERROR: Unsupported file type!")
    machine.press("Enter")
    machine.wait_for_screen("DBT Options")
    enroll(machine, "db.der")
    machine.wait_for_screen("DBT Options")
    enroll(machine, "loader.efi")
    machine.wait_for_screen("DBT Options")
    machine.press("Esc")
    machine.wait_for_screen("Secure Boot Mode")
    leave_for_the_shell(machine)

    pem = tmp_path / "db.pem"
    subprocess.run(["openssl", "x509", "-inform", "DER", "-in", der, "-out", pem], check=True, capture_output=True)
    certificate_list = efitools_list(tmp_path, "cert-to-efi-sig-list", "-g", OWNER, pem)
    # The image's digest, with the owner that the page was given in place of the tool's own.
    hashed = efitools_list(tmp_path, "hash-to-efi-sig-list", loader)
    hash_list = hashed[:LIST_HEADER] + uuid.UUID(OWNER).bytes_le + hashed[LIST_HEADER + OWNER_SIZE:]
    assert len(hash_list) == 76
    shown = run(machine, f"dmpstore db -guid {IMAGE_SECURITY}")
    assert f"'{IMAGE_SECURITY}:db' DataSize = 0x{len(certificate_list) + 76:02X}" in shown, shown
    # The text file left nothing behind.
    assert dumped_bytes(shown) == certificate_list + hash_list
    assert dumped_bytes(run(machine, f"dmpstore CustomMode -guid {CUSTOM_MODE}")) == b"\x00"


def x509_list(contents, owner):
    size = LIST_HEADER + OWNER_SIZE + len(contents)
    return X509.bytes_le + struct.pack("<III", size, 0, OWNER_SIZE + len(contents)) + owner.bytes_le + contents


def handed_in(tmp_path, certificates):
    """The default lists of {name: DER certificate} under the typed owner, and QEMU's options that hand them in."""
    defaults = {name: x509_list(der.read_bytes(), uuid.UUID(OWNER)) for name, der in certificates.items()}
    options = []
    for name, value in defaults.items():
        (tmp_path / f"{name}Default").write_bytes(value)
        options += ["-fw_cfg", f"name=opt/lumvo/{name}Default,file={tmp_path / f'{name}Default'}"]
    return defaults, options


def reset_keys(machine):
    choose(machine, "Reset Secure Boot Keys")
    machine.wait_for_screen("Are you sure?")
    machine.settle()
    machine.press("Enter")  # Yes
    machine.wait_for_screen(lambda _: "Are you sure?" not in machine.screen_text)


def test_the_keys_are_reset_to_the_defaults_that_the_host_hands_in(start_machine, make_disk, tmp_path):
    defaults, options = handed_in(tmp_path, {name: certificate(tmp_path, name.lower()) for name in ("PK", "KEK", "db")})
    machine = start_machine(disks=[make_disk({})], options=options)
    open_pages(machine)
    reset_keys(machine)
    leave_for_the_shell(machine)
    for name, value in defaults.items():
        shown = run(machine, f"dmpstore {name}Default -guid {GLOBAL}")
        assert dumped_bytes(shown) == value, shown

    for name, vendor in ("PK", GLOBAL), ("KEK", GLOBAL), ("db", IMAGE_SECURITY):
        shown = run(machine, f"dmpstore {name} -guid {vendor}")
        assert dumped_bytes(shown) == defaults[name], shown
    assert "No matching variables" in run(machine, f"dmpstore dbx -guid {IMAGE_SECURITY}").replace("\n", "")
    assert dumped_bytes(run(machine, f"dmpstore CustomMode -guid {CUSTOM_MODE}")) == b"\x00"
    assert dumped_bytes(run(machine, f"dmpstore SetupMode -guid {GLOBAL}")) == b"\x00"
    # Setup reset the machine for the enabled secure boot, which the enrolled PK turned on.
    assert dumped_bytes(run(machine, f"dmpstore SecureBoot -guid {GLOBAL}")) == b"\x01"
    # And the pages say so.
    machine.type("reset -fwui\r")
    machine.wait_for_screen("Device Manager")
    choose(machine, "Device Manager", "Secure Boot Configuration")
    machine.wait_for_screen("Current Secure Boot State  Enabled")


def signed_linux(db):
    """The files of Linux behind systemd-boot, the loader and kernel signed by the db key."""
    debian.prepare()
    return systemd_boot_files() | {DEFAULT_LOADER: sign_image(db, debian.SYSTEMD_BOOT, db.folder / "loader.efi"),
                                   "vmlinuz": sign_image(db, debian.KERNEL, db.folder / "vmlinuz")}


def test_keys_enrolled_from_files_on_the_pages_turn_secure_boot_on_for_linux(start_machine, make_disk, tmp_path):
    """Custom mode, db and KEK with a typed owner and PK, each from a DER file, then a reset: Linux, behind a loader
    and kernel that the db key signed, finds the keys as efitools lists them, and secure boot on."""
    keys = {name: Key(tmp_path, name) for name in ("pk", "kek", "db")}
    disk = make_disk(signed_linux(keys["db"]) | {f"{name}.der": key.der for name, key in keys.items()})
    machine = start_machine(disks=[disk])
    open_pages(machine)
    machine.wait_for_screen("Disabled")
    pick(machine, "Secure Boot Mode", "Custom Mode")
    choose(machine, "Custom Secure Boot Options")
    enroll(machine, "db.der")
    machine.wait_for_screen("DBT Options")
    enroll(machine, "kek.der", ("KEK Options", "Enroll KEK"), "Enroll KEK using File")
    machine.wait_for_screen("DBT Options")
    enroll(machine, "pk.der", ("PK Options", "Enroll PK"), "Enroll PK Using File", owner=None)
    machine.wait_for_screen("DBT Options")
    machine.press("Esc")
    machine.wait_for_screen("Secure Boot Mode")
    leave_pages(machine)

    linux = Linux(machine)
    assert "Secure boot enabled" in linux.run("dmesg")
    # The attributes of a time-based authenticated variable, then exactly efitools' list of the certificate, under the
    # owner typed on the page, or PK's own.
    readvar = linux.run("efi-readvar")
    for name, vendor, owner in ("PK", GLOBAL, GLOBAL), ("KEK", GLOBAL, OWNER), ("db", IMAGE_SECURITY, OWNER):
        held = bytes.fromhex(linux.run(f"xxd -p /sys/firmware/efi/efivars/{name}-{vendor.lower()}").replace("\n", ""))
        listed = efitools_list(tmp_path, "cert-to-efi-sig-list", "-g", owner, keys[name.lower()].pem)
        assert held == b"\x27\0\0\0" + listed, name
        assert (f"Variable {name}, length {len(listed)}\n{name}: List 0, type X509\n"
                f"    Signature 0, size {len(listed) - LIST_HEADER}, owner {owner.lower()}\n"
                f"        Subject:\n            CN=Lumvo test {name.lower()}\n") in readvar, readvar
    assert "Variable dbx has no entries" in readvar
    assert linux.run("mokutil --sb-state") == "SecureBoot enabled"
    linux.power_off()

    # The next start, from a disk with no loader, so that the front page goes on to the shell.
    machine = start_machine(disks=[make_disk({})], variables=machine.variables)
    open_pages(machine)
    machine.wait_for_screen("Current Secure Boot State  Enabled")
    leave_for_the_shell(machine)
    assert dumped_bytes(run(machine, f"dmpstore CustomMode -guid {CUSTOM_MODE}")) == b"\x00"


@pytest.mark.parametrize("names", [("PK", "KEK", "db"), ("KEK", "db")], ids=["with PKDefault", "without PKDefault"])
def test_linux_finds_the_keys_that_the_reset_from_the_defaults_left(start_machine, make_disk, tmp_path, names):
    """The key variables equal to the defaults and secure boot on; without a PK default, no key at all and secure boot
    off."""
    keys = {name: Key(tmp_path, name.lower()) for name in ("PK", "KEK", "db")}
    defaults, options = handed_in(tmp_path, {name: keys[name].der for name in names})
    machine = start_machine(disks=[make_disk(signed_linux(keys["db"]))], options=options)
    open_pages(machine)
    reset_keys(machine)
    leave_pages(machine)

    linux = Linux(machine)
    enrolled = "PK" in names
    assert f"Secure boot {'enabled' if enrolled else 'disabled'}" in linux.run("dmesg")
    held = linux.run("ls /sys/firmware/efi/efivars").split()
    for name, vendor in ("PK", GLOBAL), ("KEK", GLOBAL), ("db", IMAGE_SECURITY):
        variable = f"{name}-{vendor.lower()}"
        if enrolled:
            shown = linux.run(f"xxd -p /sys/firmware/efi/efivars/{variable}").replace("\n", "")
            assert bytes.fromhex(shown) == b"\x27\0\0\0" + defaults[name], name
        else:
            assert variable not in held, held
    linux.power_off()
