"""VLANs in QEMU: added on the VLAN page, carried by the managed network with their 802.1Q tag to peers in a
namespace on VLAN 10 (ARP, and IPv4 with dnsmasq's lease and Linux's echo replies), kept across a power-off, and
removed again."""

from tests.machine.disks import DEFAULT_LOADER
from tests.machine.flash import image
from tests.machine.form_screen import choose, type_into
from tests.machine.network import CARD_MAC, peer_network, tools_present  # noqa: F401 (a fixture)
from tests.machine.test_shell import PROMPT, run, to_prompt

VLAN_FORMS = "D79DF6B0-EF44-43BD-9797-43E93BCF5FA8"
TAG_TYPE = 0x8100
# The IPv6 layer detects its addresses and reports its groups on every network of the card by itself: these tests
# look at the other frames.
IPV6_TYPE = 0x86DD
PEER_ON_VLAN = "198.51.100.1"

# The peer on VLAN 10, since the namespace's kernel may have no VLAN interfaces: it answers ARP requests for its
# address with a reply tagged for VLAN 10, and writes each frame that it sees, with its tag put back in where the
# kernel handed it over apart, as a line of hexadecimal to the file that it is given.
RESPONDER = f"""
import socket, struct, sys
PACKET_AUXDATA, VLAN_VALID = 8, 0x10
wire = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(3))
wire.setsockopt(263, PACKET_AUXDATA, 1)
wire.bind(("peers", 0))
log = open(sys.argv[1], "a")
ours = bytes.fromhex(open("/sys/class/net/peers/address").read().strip().replace(":", ""))
address = socket.inet_aton("{PEER_ON_VLAN}")
while True:
    frame, ancillary, _, _ = wire.recvmsg(2048, 1024)
    for level, kind, data in ancillary:
        status, _, _, _, _, tci = struct.unpack_from("=IIIHHH", data)
        if level == 263 and kind == PACKET_AUXDATA and status & VLAN_VALID:
            frame = frame[:12] + struct.pack(">HH", 0x8100, tci) + frame[12:]
    log.write(frame.hex() + "\\n")
    log.flush()
    body = frame[16:] if frame[12:14] == b"\\x81\\x00" else frame[12:]
    if body[:2] != b"\\x08\\x06" or body[8:10] != b"\\x00\\x01" or body[26:30] != address:
        continue
    sender_mac, sender_ip = body[10:16], body[16:20]
    wire.send(sender_mac + ours + struct.pack(">HH", 0x8100, 10) + b"\\x08\\x06" +
              bytes.fromhex("0001 0800 06 04 0002") + ours + address + sender_mac + sender_ip)
"""


class Witness:
    """What the responder saw of the card's frames since the last look, as (tag control word or None, EtherType)."""

    def __init__(self, folder):
        self.file = folder / "responder.log"
        self.file.touch()
        self._seen = 0

    def take(self):
        lines = self.file.read_text().splitlines()
        new, self._seen = lines[self._seen:], len(lines)
        frames = [bytes.fromhex(line) for line in new]
        card = bytes.fromhex(CARD_MAC.replace(":", ""))
        seen = [(int.from_bytes(frame[14:16], "big"), int.from_bytes(frame[16:18], "big"))
                if frame[12:14] == b"\x81\x00" else (None, int.from_bytes(frame[12:14], "big"))
                for frame in frames if frame[6:12] == card]
        return [(tag, ether_type) for tag, ether_type in seen if ether_type != IPV6_TYPE]


def open_vlan_page(machine):
    machine.type(f"fs0:\\show.efi {VLAN_FORMS}\r")
    machine.wait_for_screen("VLAN Configuration (MAC:525400123456)")
    choose(machine, "Enter Configuration Menu")
    machine.wait_for_screen("Configured VLAN List")


def add_vlan_10(machine):
    """VLAN 10 with priority 3, added on the page from the shell, which it leaves again."""
    open_vlan_page(machine)
    type_into(machine, "VLAN ID", "10")
    type_into(machine, "Priority", "3")
    choose(machine, "Add VLAN")
    machine.wait_for_screen("  VLAN ID:  10, Priority:3")
    leave_page(machine)


def leave_page(machine):
    machine.press("Esc")
    machine.wait_for_screen(lambda _: "Enter Configuration Menu" in machine.screen_text)
    machine.press("Esc")
    machine.wait_for(PROMPT)


def tagged(frames):
    """The frames from the card that carry a tag: (VLAN id, priority, EtherType behind the tag)."""
    seen = [(int.from_bytes(frame.payload[0:2], "big") & 0x0FFF, frame.payload[0] >> 5,
             int.from_bytes(frame.payload[2:4], "big"))
            for frame in frames if frame.source == CARD_MAC and frame.ether_type == TAG_TYPE]
    return [frame for frame in seen if frame[2] != IPV6_TYPE]


def arp(machine, station, target, vlan=0):
    return run(machine, f"arp.efi {station} {target} 0 {vlan}")


@tools_present("tcpdump")
def test_a_vlan_from_the_page_carries_its_tag_outlives_a_power_off_and_goes_again(start_machine, make_disk,
                                                                               peer_network):
    peer_network.add_address("192.0.2.1/24")
    bridge_mac = peer_network.run("cat", "/sys/class/net/peers/address").stdout.strip().upper()
    disk = make_disk({"show.efi": image("ShowFormSet"), "arp.efi": image("ArpProbe"), DEFAULT_LOADER: image("Shell")})
    network = {"options": peer_network.card_options(), "descriptors": [peer_network.tap]}

    machine = start_machine(disks=[disk], **network)
    to_prompt(machine)
    add_vlan_10(machine)
    # Asked on VLAN 10, with nobody there yet to answer.
    with peer_network.capture() as wire:
        assert "No reply from 198.51.100.1" in arp(machine, "198.51.100.5", PEER_ON_VLAN, vlan=10)
    assert tagged(wire.frames) == [(10, 3, 0x0806)] * 3, wire.frames
    assert any("vlan 10, p 3, ethertype ARP" in line for line in wire.lines("-e"))

    # A reply tagged for VLAN 10 reaches the VLAN, and not the controller's own network. Once a packet socket has run
    # in the namespace, tcpdump may see nothing more there, so the responder watches from here on.
    witness = Witness(peer_network.folder)
    peer_network.start("/usr/bin/python3", "-c", RESPONDER, str(witness.file))
    assert f"Reply from {PEER_ON_VLAN} at {bridge_mac}" in arp(machine, "198.51.100.5", PEER_ON_VLAN, vlan=10)
    assert "No reply from 198.51.100.1" in arp(machine, "198.51.100.6", PEER_ON_VLAN)
    assert witness.take() == [(0x600A, 0x0806)] + [(None, 0x0806)] * 3
    machine.power_cut()

    # After a power-off the VLAN is there again.
    machine = start_machine(disks=[disk], variables=machine.variables, **network)
    to_prompt(machine)
    assert f"Reply from {PEER_ON_VLAN} at {bridge_mac}" in arp(machine, "198.51.100.5", PEER_ON_VLAN, vlan=10)
    witness.take()

    open_vlan_page(machine)
    machine.wait_for_screen("  VLAN ID:  10, Priority:3")
    choose(machine, "10, Priority:3")
    choose(machine, "Remove VLAN")
    machine.wait_for_screen(lambda _: "VLAN ID:  10" not in machine.screen_text)
    leave_page(machine)
    # Without the VLAN the same request leaves untagged, on the controller's own network.
    assert "No answer: Not Found" in arp(machine, "198.51.100.5", PEER_ON_VLAN, vlan=10)
    assert "No reply from 198.51.100.1" in arp(machine, "198.51.100.5", PEER_ON_VLAN)
    assert witness.take() == [(None, 0x0806)] * 3


# VLAN 10 of the bridge as an interface of its own, in user space, since the namespace's kernel may have none: frames
# tagged for VLAN 10 lose the tag and go to one end of a veth pair, and what comes from there goes out tagged. The
# veth leaves the checksums of UDP and TCP to a card that is not there, so they are filled in on the way. The tags of
# what passes are written to the file that it is given, a line a frame. Given VLAN 0, it relays and writes the
# untagged frames alike, which is what a VLAN is measured against.
RELAY = """
import select, socket, struct, sys
PACKET_AUXDATA, VLAN_VALID, OUTGOING = 8, 0x10, 4
def sum16(data):
    data += b"\\0" * (len(data) % 2)
    total = sum(struct.unpack(f">{len(data) // 2}H", data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return total
def with_checksum(frame):
    if frame[12:14] != b"\\x08\\x00" or frame[23] not in (6, 17):
        return frame
    start = 14 + (frame[14] & 0x0F) * 4
    end = 14 + int.from_bytes(frame[16:18], "big")
    segment = bytearray(frame[start:end])
    at = 6 if frame[23] == 17 else 16
    segment[at:at + 2] = b"\\0\\0"
    pseudo = frame[26:34] + struct.pack(">HH", frame[23], len(segment))
    checksum = 0xFFFF - sum16(pseudo + bytes(segment))
    segment[at:at + 2] = struct.pack(">H", checksum or 0xFFFF)
    return frame[:start] + bytes(segment) + frame[end:]
def open_raw(name):
    raw = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(3))
    raw.setsockopt(263, PACKET_AUXDATA, 1)
    raw.bind((name, 0))
    return raw
trunk, access = open_raw("peers"), open_raw("v10a")
log = open(sys.argv[1], "a")
vlan = int(sys.argv[2])
tag = struct.pack(">HH", 0x8100, vlan) if vlan else b""
while True:
    for raw in select.select([trunk, access], [], [])[0]:
        frame, ancillary, _, address = raw.recvmsg(2048, 1024)
        if address[2] == OUTGOING:
            continue
        for level, kind, data in ancillary:
            status, _, _, _, _, tci = struct.unpack_from("=IIIHHH", data)
            if level == 263 and kind == PACKET_AUXDATA and status & VLAN_VALID:
                frame = frame[:12] + struct.pack(">HH", 0x8100, tci) + frame[12:]
        if raw is trunk:
            tagged = frame[12:14] == b"\\x81\\x00"
            if tagged != bool(vlan) or tagged and int.from_bytes(frame[14:16], "big") & 0x0FFF != vlan:
                continue
            log.write(f"{frame[14:16].hex()} {frame[16:18].hex()}\\n" if tagged else f"none {frame[12:14].hex()}\\n")
            log.flush()
            access.send(frame[:12] + frame[12 + len(tag):])
        else:
            frame = with_checksum(frame)
            trunk.send(frame[:12] + tag + frame[12:])
"""


def vlan_10(peers, address=PEER_ON_VLAN, vlan=10):
    """The namespace's VLAN 10 through the relay, its end v10b holding the address; the file of the tags that pass."""
    peers.run("ip", "link", "add", "v10a", "type", "veth", "peer", "name", "v10b")
    for end in ("v10a", "v10b"):
        peers.run("sysctl", "-q", "-w", f"net.ipv6.conf.{end}.disable_ipv6=1")
        # The relay reads a frame at a time: no segments that the veth would carry as one.
        peers.run("ip", "link", "set", end, "gso_max_segs", "1", "gso_max_size", "1500")
        peers.run("ip", "link", "set", end, "up")
    peers.run("ip", "address", "add", f"{address}/24", "dev", "v10b")
    # The bridge hands up frames to addresses that are not its own, such as the far end of the veth.
    peers.run("ip", "link", "set", "peers", "promisc", "on")
    tags = peers.folder / "relay.log"
    tags.touch()
    peers.start("/usr/bin/python3", "-c", RELAY, str(tags), str(vlan))
    return tags


@tools_present("dnsmasq")
def test_ipv4_on_vlan_10_gets_a_lease_and_pings_and_keeps_them_after_a_power_off(start_machine, make_disk,
                                                                                  peer_network):
    tags = vlan_10(peer_network)
    peer_network.dnsmasq("--dhcp-range=198.51.100.50,198.51.100.59,255.255.255.0", interface="v10b")
    # The disk's shell boots before the VLAN's HTTP boot, which would leave the VLAN's policy static.
    disk = make_disk({"show.efi": image("ShowFormSet"), DEFAULT_LOADER: image("Shell")})
    network = {"options": peer_network.card_options(), "descriptors": [peer_network.tap]}

    machine = start_machine(disks=[disk], **network)
    to_prompt(machine)
    add_vlan_10(machine)
    # The VLAN's device came after the controller's, so its interface is the second.
    run(machine, "ifconfig -s eth1 dhcp")
    leased = wait_for_lease(machine)
    pinged = run(machine, f"ping -n 3 {PEER_ON_VLAN}")
    assert "3 packets transmitted, 3 received, 0% packet loss" in pinged, pinged
    # Everything that the card sent on VLAN 10 carried priority 3: DHCP, ARP and the echo requests.
    passed = tags.read_text().split()
    assert set(passed[0::2]) == {"600a"} and {"0800", "0806"} <= set(passed[1::2]), passed
    machine.power_cut()

    machine = start_machine(disks=[disk], variables=machine.variables, **network)
    to_prompt(machine)
    assert wait_for_lease(machine) == leased
    pinged = run(machine, f"ping -n 3 {PEER_ON_VLAN}")
    assert "3 packets transmitted, 3 received, 0% packet loss" in pinged, pinged


def wait_for_lease(machine, tries=30):
    """The address that an interface leased on VLAN 10, once one has."""
    for _ in range(tries):
        listed = run(machine, "ifconfig -l")
        found = [line.split(":")[-1].strip() for line in listed.splitlines()
                 if "ipv4 address" in line and "198.51.100." in line]
        if found:
            return found[0]
        run(machine, "stall 1000000")
    raise AssertionError(f"no lease on VLAN 10:\n{listed}")
