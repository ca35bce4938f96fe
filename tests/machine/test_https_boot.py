"""HTTP boot over https in QEMU: dnsmasq in a namespace of the test's own offers an https URI, nginx beside it serves
the loader with a certificate from a test authority, and the firmware verifies it with the authority that the host
hands in or that the "Tls Auth Configuration" page enrolled. A chain, name or date that fails, or no authority at
all, ends the boot before any request."""

import pytest

from tests.machine import debian
from tests.machine.disks import DEFAULT_LOADER
from tests.machine.flash import image
from tests.machine.network import peer_network, tools_present  # noqa: F401 (a fixture)
from tests.machine.test_http_boot import offering
from tests.machine.test_secure_boot_pages import leave_pages
from tests.machine.test_tls import PORTS, SERVER, item_options, make_certificates, signature_list, start_nginx
from tests.machine.test_tls_auth_page import OWNER, enroll_from_disk

LOADER = "loader.efi"
CA_ITEM, CIPHERS_ITEM = "etc/zentrik/https/cacerts", "etc/zentrik/https/ciphers"
REFUSED = ("  Error: Could not retrieve NBP file size from HTTP server.",
           "  Error: Could not establish connection with HTTP server.")


def https_boot(start_machine, peers, uri, items=None, disks=()):
    """A machine whose first option is the card's HTTP boot, offered the URI, with the host's items as files; only a
    processor with RDRAND gives the random numbers that TLS needs."""
    peers.dnsmasq(*offering(uri, peers.folder / "dnsmasq.log"))
    options = [*peers.card_options(), "-cpu", "max", *item_options(peers.folder, items or {})]
    return start_machine(disks=list(disks), options=options, descriptors=[peers.tap])


def served(peers, files):
    """nginx with the test authority's servers; the authority's DER and the access log."""
    peers.add_address(f"{SERVER}/24")
    authority = make_certificates(peers.folder)
    return authority, start_nginx(peers, files)


@tools_present("nginx", "dnsmasq", "ss", "openssl")
def test_grub_comes_over_tls13_verified_with_the_hosts_authority_and_starts(start_machine, peer_network):
    authority, log = served(peer_network, {DEFAULT_LOADER: debian.GRUB.read_bytes()})
    machine = https_boot(start_machine, peer_network, f"https://{SERVER}/{DEFAULT_LOADER}",
                         {CA_ITEM: signature_list(authority)})
    for text in (">>Start HTTP Boot over IPv4", f"URI: https://{SERVER}/{DEFAULT_LOADER}",
                 f"File Size: {debian.GRUB.stat().st_size} Bytes", "Downloading...100%", "Welcome to GRUB!", "grub>"):
        machine.wait_for(text)
    # One connection: the size query and the download share it.
    assert log.read_text().splitlines() == [f'443 "{method} /{DEFAULT_LOADER} HTTP/1.1" 200 TLSv1.3 TLS_AES_128_GCM_SHA256'
                                            for method in ("HEAD", "GET")]


@tools_present("nginx", "dnsmasq", "ss", "openssl")
def test_the_hosts_cipher_list_makes_the_boot_tls12_with_that_suite(start_machine, peer_network):
    authority, log = served(peer_network, {LOADER: image("SampleApplication").read_bytes()})
    machine = https_boot(start_machine, peer_network, f"https://{SERVER}/{LOADER}",
                         {CA_ITEM: signature_list(authority), CIPHERS_ITEM: bytes([0xC0, 0x2F])})
    for text in ("Downloading...100%", "Hello from Lumvo, image 1"):
        machine.wait_for(text)
    assert log.read_text().splitlines() == [f'443 "{method} /{LOADER} HTTP/1.1" 200 TLSv1.2 ECDHE-RSA-AES128-GCM-SHA256'
                                            for method in ("HEAD", "GET")]


@pytest.mark.parametrize("server, authority_given", [("good", False), ("other_name", True), ("expired", True),
                                                     ("self_signed", True)])
@tools_present("nginx", "dnsmasq", "ss", "openssl")
def test_an_unverified_server_ends_the_boot_before_any_request(start_machine, peer_network, server,
                                                                 authority_given):
    authority, log = served(peer_network, {LOADER: image("SampleApplication").read_bytes()})
    items = {CA_ITEM: signature_list(authority)} if authority_given else {}
    machine = https_boot(start_machine, peer_network, f"https://{SERVER}:{PORTS[server]}/{LOADER}", items)
    for text in (">>Start HTTP Boot over IPv4", *REFUSED, "did not boot"):
        machine.wait_for(text)
    assert "Hello from Lumvo" not in machine.transcript
    assert log.read_text() == ""


@tools_present("nginx", "dnsmasq", "ss", "openssl")
def test_an_authority_enrolled_on_the_page_verifies_the_boot(start_machine, make_disk, peer_network):
    authority, log = served(peer_network, {LOADER: image("SampleApplication").read_bytes()})
    # The disk holds no loader, so the card's HTTP boot is the first option once setup is left.
    machine = https_boot(start_machine, peer_network, f"https://{SERVER}/{LOADER}",
                         disks=[make_disk({"ca.der": authority})])
    enroll_from_disk(machine, "ca.der", OWNER)
    machine.wait_for_screen("Device Manager")
    # Leaving waits for the shell that follows the loader.
    leave_pages(machine)
    booted = machine.transcript.split("Continue")[-1]
    assert f"URI: https://{SERVER}/{LOADER}" in booted and "Hello from Lumvo, image 1" in booted, booted
    assert log.read_text().splitlines() == [f'443 "{method} /{LOADER} HTTP/1.1" 200 TLSv1.3 TLS_AES_128_GCM_SHA256'
                                            for method in ("HEAD", "GET")]
