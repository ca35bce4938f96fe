"""OpenSSL in the firmware: a test image that links the wrapper digests, checks a signature and draws random bytes."""

from tests.machine.flash import image


def test_openssl_runs_in_the_firmware(start_machine, make_disk):
    machine = start_machine(disks=[make_disk({"check.efi": image("CryptoCheck")})])
    machine.wait_for("to skip startup.nsh")
    machine.press("Esc")
    machine.wait_for("Shell> ")
    machine.type("fs0:\\check.efi\r")
    machine.wait_for("SHA-256: ")
    machine.wait_for("Shell> ")
    assert machine.before.replace("\r", "").splitlines()[:3] == ["ok", "PKCS#7: ok", "Random: ok"]
