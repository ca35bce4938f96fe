"""The "Tls Auth Configuration" page on the real machine: a test authority's ca.der from a FAT disk, enrolled under a
typed owner, is what "TlsCaCertificate" then holds, kept across a reset, and https against nginx verifies with it
where the host hands in no authority."""

import uuid

from tests.machine.flash import image
from tests.machine.form_screen import choose
from tests.machine.network import peer_network, shell_first, tools_present  # noqa: F401 (a fixture)
from tests.machine.test_secure_boot_pages import dumped_bytes, leave_for_the_shell, x509_list
from tests.machine.test_setup import enter_setup
from tests.machine.test_shell import run
from tests.machine.test_tls import OK, OURS, SERVER, make_certificates, start_nginx

TLS_CA = "FD2340D0-3DAB-4349-A6C7-3B4F12B48EAE"
OWNER = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"


def enroll_from_disk(machine, file, owner):
    enter_setup(machine)
    choose(machine, "Device Manager", "Tls Auth Configuration")
    machine.wait_for_screen("Server CA Configuration")
    choose(machine, "Server CA Configuration", "Enroll Cert", "Cert GUID")
    machine.type(owner + "\r")
    # The page takes the owner and, storing nothing, shows the field empty again.
    machine.wait_for_screen(lambda _: owner[:20] not in machine.screen_text)
    machine.settle()
    choose(machine, "Enroll Cert Using File")
    machine.wait_for_screen("NO VOLUME LABEL")
    machine.settle()
    machine.press("Enter")
    choose(machine, file)
    machine.wait_for_screen(file)
    choose(machine, "Commit Changes and Exit")
    machine.wait_for_screen("Client Cert Configuration")
    machine.press("Esc")


@tools_present("nginx", "ss", "openssl")
def test_a_ca_enrolled_on_the_page_is_stored_as_it_is_and_verifies_https(start_machine, make_disk, peer_network):
    peer_network.add_address(f"{SERVER}/24")
    authority = make_certificates(peer_network.folder)
    log = start_nginx(peer_network, {"grub.efi": b"g" * 5000})
    disk = make_disk(shell_first() | {"http.efi": image("HttpProbe"), "ca.der": authority})
    machine = start_machine(disks=[disk], options=[*peer_network.card_options(), "-cpu", "max"],
                            descriptors=[peer_network.tap])
    enroll_from_disk(machine, "ca.der", OWNER)
    machine.wait_for_screen("Device Manager")
    leave_for_the_shell(machine)

    shown = run(machine, f"dmpstore TlsCaCertificate -guid {TLS_CA}")
    assert dumped_bytes(shown) == x509_list(authority, uuid.UUID(OWNER)), shown
    # Enrolled, it lasts: the attributes are non-volatile and boot services.
    assert "NV+BS" in shown.replace(" ", ""), shown

    run(machine, f"ifconfig -s eth0 static {OURS} 255.255.255.0 {SERVER}")
    printed = run(machine, f"http.efi https://{SERVER}/grub.efi")
    assert "probe: Success" in printed and f"GET status {OK}" in printed, printed
    assert log.read_text().splitlines() == ['443 "GET /grub.efi HTTP/1.1" 200 TLSv1.3 TLS_AES_128_GCM_SHA256']
