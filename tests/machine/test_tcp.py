"""The core's TCP in QEMU against Linux in a namespace of the test's own: the test probe connects from 192.0.2.5, or
over IPv6 from the card's link-local address, sends and receives through a small Python server, and closes; tcpdump
sees the SYN's options and windows above 64 KiB."""

import re
import struct
import subprocess
import time
import zlib

import pytest

from tests.machine.flash import image
from tests.machine.network import BRIDGE, peer_network, shell_first, tools_present  # noqa: F401 (a fixture)
from tests.machine.test_shell import run, to_prompt

SERVER, PORT = "192.0.2.1", 7100
BLOCK = bytes((index * 7 + index // 251) % 256 for index in range(1 << 20))

# Answers "GET COUNT\n" with COUNT bytes of the repeated block, then closes; or reads COUNT bytes after "PUT COUNT\n"
# and answers with their count and CRC-32. Over IPv6 it listens on every address of the namespace.
PEER_TEMPLATE = """
import socket, zlib
BLOCK = bytes((index * 7 + index // 251) % 256 for index in range(1 << 20))
listener = socket.socket(socket.{family})
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(('{address}', {port}))
listener.listen(1)
while True:
    peer, _ = listener.accept()
    with peer:
        request = b''
        while not request.endswith(b'\\n'):
            chunk = peer.recv(1)
            if not chunk:
                break
            request += chunk
        count = int(request.split()[1])
        if request.startswith(b'GET'):
            while count:
                part = BLOCK[:min(count, len(BLOCK))]
                peer.sendall(part)
                count -= len(part)
            peer.shutdown(socket.SHUT_WR)
        else:
            crc, got = 0, 0
            while got < count:
                data = peer.recv(65536)
                if not data:
                    break
                crc, got = zlib.crc32(data, crc), got + len(data)
            peer.sendall(f'{{got}} {{crc:08x}}'.encode())
            peer.shutdown(socket.SHUT_WR)
        while peer.recv(65536):
            pass
"""
PEER = PEER_TEMPLATE.format(family="AF_INET", address=SERVER, port=PORT)
PEER6 = PEER_TEMPLATE.format(family="AF_INET6", address="::", port=PORT)


def expected_crc(count):
    crc = 0
    while count:
        part = BLOCK[:min(count, len(BLOCK))]
        crc, count = zlib.crc32(part, crc), count - len(part)
    return crc


def start(start_machine, make_disk, peers):
    peers.add_address(f"{SERVER}/24")
    peers.start("/usr/bin/python3", "-c", PEER)
    machine = start_machine(disks=[make_disk(shell_first() | {"tcpprobe.efi": image("TcpProbe")})],
                            options=peers.card_options(), descriptors=[peers.tap])
    to_prompt(machine)
    return machine


def tcp_options(header):
    """The kinds and values of a TCP header's options."""
    options, at = {}, 20
    end = (header[12] >> 4) * 4
    while at < end:
        kind = header[at]
        if kind == 0:
            break
        if kind == 1:
            at += 1
            continue
        length = header[at + 1]
        options[kind] = header[at + 2:at + length]
        at += length
    return options


def segments(frames, source):
    """The TCP headers of IPv4 frames from an address."""
    found = []
    for frame in frames:
        if frame.ether_type != 0x0800 or frame.payload[9] != 6 or frame.payload[12:16] != bytes(map(int, source.split("."))):
            continue
        header_length = (frame.payload[0] & 0x0F) * 4
        found.append(frame.payload[header_length:])
    return found


@tools_present("tcpdump")
def test_a_connection_fetches_and_sends_a_mebibyte_each_way_exact_and_closes(start_machine, make_disk, peer_network):
    machine = start(start_machine, make_disk, peer_network)
    count = 1 << 20
    with peer_network.capture("tcp") as wire:
        printed = run(machine, f"tcpprobe.efi fetch {SERVER} {PORT} {count}")
    assert "connected" in printed, printed
    assert f"received {count} bytes, crc {expected_crc(count):08X}" in printed, printed
    assert "closed: Success" in printed and "probe: Success" in printed, printed
    ours = segments(wire.frames, "192.0.2.5")
    syn = ours[0]
    assert syn[13] == 0x02, syn.hex()
    options = tcp_options(syn)
    assert struct.unpack(">H", options[2])[0] == 1460 and options[3][0] == 6, options
    # With the scale of the SYN, our windows open beyond what 16 bits hold.
    assert max(struct.unpack(">H", header[14:16])[0] << 6 for header in ours[1:]) > 65536
    assert any(header[13] & 0x01 for header in ours), "no FIN of ours"

    printed = run(machine, f"tcpprobe.efi send {SERVER} {PORT} {count}")
    crc = zlib.crc32(bytes(index % 251 for index in range(count)))
    assert f"sent {count} bytes, crc {crc:08X}" in printed and f"answer: {count} {crc:08x}" in printed, printed
    assert "closed: Success" in printed, printed


def start_with_console(peers, *command):
    """Starts a VDE program inside, which ends when its console's input does: it gets a pipe that stays open, and is
    ended at close like the others."""
    peers.processes.append(subprocess.Popen(peers.command(*command), stdin=subprocess.PIPE,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))


def lossy_path(peers, delay_ms=20, loss_percent=1):
    """Puts a vde-wirefilter that delays each way between the card and the bridge, and has nftables drop a share of
    the namespace's TCP segments both ways. The card leaves the bridge for one of its own with the first switch's tap;
    the second switch's tap joins the bridge."""
    peers.run("ip", "link", "set", "card", "nomaster")
    peers.run("ip", "link", "add", "near", "type", "bridge")
    # The near bridge is an interface of the namespace too, a way to its addresses round the delay: it answers no
    # ARP request, and has no IPv6 to answer a neighbor solicitation with.
    peers.run("sysctl", "-q", "-w", "net.ipv4.conf.near.arp_ignore=8")
    peers.run("ip", "link", "set", "card", "master", "near")
    peers.run("ip", "link", "set", "near", "up")
    near, far = peers.folder / "near.switch", peers.folder / "far.switch"
    for switch, tap in ((near, "vdenear"), (far, "vdefar")):
        start_with_console(peers, "vde_switch", "-s", str(switch), "-t", tap)
    for _ in range(100):
        links = peers.run("ip", "-o", "link").stdout
        if "vdenear" in links and "vdefar" in links and (near / "ctl").exists() and (far / "ctl").exists():
            break
        time.sleep(0.05)
    peers.run("ip", "link", "set", "vdenear", "master", "near", "up")
    peers.run("ip", "link", "set", "vdefar", "master", "peers", "up")
    start_with_console(peers, "wirefilter", "-v", f"{near}:{far}", "-d", str(delay_ms))
    # Segments that reach the namespace by any other way than the bridge went round the delay: they are counted.
    rules = ("table inet lossy {\n"
             " counter bypass { }\n"
             f" chain input {{ type filter hook input priority 0; iifname != \"{BRIDGE}\" meta l4proto tcp counter name bypass;"
             f" meta l4proto tcp numgen random mod 100 < {loss_percent} drop; }}\n"
             f" chain output {{ type filter hook output priority 0; meta l4proto tcp numgen random mod 100 < {loss_percent} drop; }}\n"
             "}\n")
    peers.run("nft", "-f", "-", input=rules)


@pytest.mark.parametrize("version", ["ipv4", "ipv6"])
@tools_present("tcpdump", "nft", "vde_switch", "wirefilter")
def test_sixty_four_mebibytes_arrive_exact_through_loss_and_delay(start_machine, make_disk, peer_network, version):
    if version == "ipv4":
        peer_network.add_address(f"{SERVER}/24")
        peer_network.start("/usr/bin/python3", "-c", PEER)
        server = SERVER
    else:
        server = peer_network.enable_ipv6()
        peer_network.start("/usr/bin/python3", "-c", PEER6)
    lossy_path(peer_network)
    machine = start_machine(disks=[make_disk(shell_first() | {"tcpprobe.efi": image("TcpProbe")})],
                            options=peer_network.card_options(), descriptors=[peer_network.tap])
    to_prompt(machine)
    count = 64 << 20
    started = time.monotonic()
    printed = run(machine, f"tcpprobe.efi fetch {server} {PORT} {count}")
    fetched = time.monotonic() - started
    assert f"received {count} bytes, crc {expected_crc(count):08X}" in printed, printed
    assert "closed: Success" in printed, printed
    count = 8 << 20
    started = time.monotonic()
    printed = run(machine, f"tcpprobe.efi send {server} {PORT} {count}")
    sent = time.monotonic() - started
    crc = zlib.crc32(bytes(index % 251 for index in range(count)))
    assert f"answer: {count} {crc:08x}" in printed, printed
    dropped = peer_network.run("nft", "list", "table", "inet", "lossy").stdout
    assert re.search(r"counter bypass \{\s*packets 0 ", dropped), dropped
    print(f"{version}: 64 MiB in {fetched:.1f} s, 8 MiB sent in {sent:.1f} s; {dropped}")
