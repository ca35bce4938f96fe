"""HTTP boot over VLAN 10 in QEMU: the VLAN from the page has a boot option of its own, whose DHCP exchange, size query
and download all go tagged to dnsmasq and nginx on the namespace's VLAN 10, and boot the loader."""

from tests.machine.disks import DEFAULT_LOADER
from tests.machine.flash import image
from tests.machine.network import peer_network, tools_present  # noqa: F401 (a fixture)
from tests.machine.test_http import SERVER, start_nginx
from tests.machine.test_http_boot import offering
from tests.machine.test_shell import run, to_prompt
from tests.machine.test_vlan import add_vlan_10, vlan_10

LOADER = "loader.efi"
VLAN_OPTION = "UEFI HTTPv4 (MAC:525400123456 VLAN10)"


@tools_present("nginx", "dnsmasq", "ss")
def test_http_boot_on_vlan_10_fetches_and_starts_the_loader_with_every_frame_tagged(start_machine, make_disk,
                                                                                    peer_network):
    tags = vlan_10(peer_network, SERVER)
    access = start_nginx(peer_network, {LOADER: image("SampleApplication").read_bytes()})
    leases = peer_network.folder / "dnsmasq.log"
    peer_network.dnsmasq(*offering(f"http://{SERVER}/{LOADER}", leases), interface="v10b")
    network = {"options": peer_network.card_options(), "descriptors": [peer_network.tap]}
    disk = make_disk({"show.efi": image("ShowFormSet"), DEFAULT_LOADER: image("Shell")})
    machine = start_machine(disks=[disk], **network)
    to_prompt(machine)
    add_vlan_10(machine)
    # The VLAN's option comes with the next enumeration, after the controller's own: it goes first.
    machine.type("reset\r")
    to_prompt(machine)
    options = run(machine, "bcfg boot dump")
    assert f"Desc    - {VLAN_OPTION}" in options, options
    position = options.split(VLAN_OPTION)[0].rsplit("Option: ", 1)[1][:2]
    run(machine, f"bcfg boot mv {int(position)} 0")
    machine.type("reset\r")
    for text in (">>Start HTTP Boot over IPv4", f"URI: http://{SERVER}/{LOADER}", "Downloading...100%",
                 "Hello from Lumvo, image 1"):
        machine.wait_for(text)
    requests = [line.split(" ", 1)[1] for line in access.read_text().splitlines()]
    assert requests == [f'"HEAD /{LOADER} HTTP/1.1" 200 "{SERVER}"', f'"GET /{LOADER} HTTP/1.1" 200 "{SERVER}"'], requests
    heard = leases.read_text()
    assert "DHCPACK(v10b)" in heard and "tags: http, x64" in heard, heard
    # Every frame that reached VLAN 10 carried its id and priority 3: DHCP, ARP and TCP alike.
    passed = tags.read_text().split()
    assert set(passed[0::2]) == {"600a"} and {"0800", "0806"} <= set(passed[1::2]), passed
