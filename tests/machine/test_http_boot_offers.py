"""HTTP boot's choice among offers: dnsmasq offers only an address, and a second server in the namespace answers each
discover with offers of its own that carry no address, only the class "HTTPClient" and an IP-literal URI. A good one
gives the URI that boots; a malformed one before it is dropped whole, and its URI is never fetched."""

import subprocess

import pytest
from scapy.all import BOOTP, DHCP, IP, UDP, Ether, Raw, raw

from tests.machine.flash import image
from tests.machine.network import CARD_MAC, peer_network, tools_present  # noqa: F401 (a fixture)
from tests.machine.test_http import SERVER, start_nginx

PROXY = "192.0.2.2"
PROXY_MAC = "02:00:00:00:00:02"
XID_OFFSET = 14 + 20 + 8 + 4  # Ethernet, IPv4 and UDP headers, then op, htype, hlen and hops; the offers carry no
# UDP checksum, so that the id can be put in.
VENDOR_CLASS, BOOT_FILE, END = 60, 67, 255

# Answers every discover of the card with the offers of the file, one a line in hex, each with the discover's
# transaction id in place, in their order.
RESPONDER = f"""
import socket, sys
offers = [bytes.fromhex(line) for line in open(sys.argv[1]).read().split()]
# The card's frames are heard on the bridge; the offers go out on the tap, straight to the card.
heard = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x0800))
heard.bind(("peers", 0))
wire = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)
wire.bind(("card", 0))
print("listening", flush=True)
while True:
    frame = heard.recv(2048)
    udp = 14 + (frame[14] & 0x0F) * 4
    if frame[23] != 17 or int.from_bytes(frame[udp + 2:udp + 4], "big") != 67:
        continue
    options = frame[udp + 8 + 240:]
    while len(options) >= 3 and options[0] not in (53, 255):
        options = options[2 + options[1]:] if options[0] != 0 else options[1:]
    if options[:3] != bytes([53, 1, 1]):
        continue
    xid = frame[udp + 12:udp + 16]
    for offer in offers:
        wire.send(offer[:{XID_OFFSET}] + xid + offer[{XID_OFFSET + 4}:])
    print("answered", xid.hex(), flush=True)
"""


def proxy_offer(uri, options_tail=None):
    """An offer without an address; options_tail replaces the options after the class when given, as raw bytes."""
    packet = (Ether(src=PROXY_MAC, dst="ff:ff:ff:ff:ff:ff") / IP(src=PROXY, dst="255.255.255.255") / UDP(sport=67, dport=68, chksum=0)
              / BOOTP(op=2, xid=0, chaddr=bytes.fromhex(CARD_MAC.replace(":", "")), siaddr=PROXY)
              / DHCP(options=[("message-type", "offer"), ("server_id", PROXY), ("vendor_class_id", b"HTTPClient"),
                              (BOOT_FILE, uri.encode()), "end"]))
    if options_tail is None:
        return raw(packet)
    # The same offer with the options cut after the class and the tail put in their place; the headers' lengths are
    # those of the new packet, so only the options lie.
    head = raw(packet[BOOTP])
    cut = head.index(b"HTTPClient") + len(b"HTTPClient")
    bootp = head[:cut] + options_tail
    return raw(Ether(src=PROXY_MAC, dst="ff:ff:ff:ff:ff:ff") / IP(src=PROXY, dst="255.255.255.255") / UDP(sport=67, dport=68, chksum=0)
               / Raw(bootp))


def start_responder(peers, offers):
    listing = peers.folder / "offers.txt"
    listing.write_text("\n".join(offer.hex() for offer in offers))
    responder = peers.start("/usr/bin/python3", "-c", RESPONDER, str(listing), stdout=subprocess.PIPE, text=True)
    assert responder.stdout.readline() == "listening\n"
    return responder


WRONG = f"http://{SERVER}/wrong.efi"
MALFORMED = {
    "no offer but the good one": [],
    "a URI option past the packet's end": [proxy_offer(WRONG, bytes([BOOT_FILE, 200]) + WRONG.encode() + bytes([END]))],
    "an empty URI option": [proxy_offer(WRONG, bytes([BOOT_FILE, 0, END]))],
    "options with no end": [proxy_offer(WRONG, bytes([BOOT_FILE, len(WRONG)]) + WRONG.encode() + bytes([VENDOR_CLASS]))],
}


@tools_present("nginx", "dnsmasq", "ss")
@pytest.mark.parametrize("before", MALFORMED.values(), ids=MALFORMED.keys())
def test_an_address_only_offer_and_a_uri_offer_without_address_boot_that_uri(start_machine, peer_network, before):
    peer_network.add_address(f"{SERVER}/24")
    peer_network.add_address(f"{PROXY}/24")
    access = start_nginx(peer_network, {"loader.efi": image("SampleApplication").read_bytes()})
    responder = start_responder(peer_network, [*before, proxy_offer(f"http://{SERVER}/loader.efi")])
    peer_network.dnsmasq("--dhcp-range=192.0.2.100,192.0.2.150,255.255.255.0,1h", "--no-ping")
    machine = start_machine(options=peer_network.card_options(), descriptors=[peer_network.tap])
    for text in ("Station IP address is 192.0.2.1", f"URI: http://{SERVER}/loader.efi", "Downloading...100%",
                 "Hello from Lumvo, image 1"):
        machine.wait_for(text)
    assert responder.stdout.readline().startswith("answered")
    requests = [line.split(" ", 1)[1] for line in access.read_text().splitlines()]
    assert requests == [f'"HEAD /loader.efi HTTP/1.1" 200 "{SERVER}"', f'"GET /loader.efi HTTP/1.1" 200 "{SERVER}"'], \
        requests
