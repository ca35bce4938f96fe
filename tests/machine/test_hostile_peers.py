"""Hostile peers in QEMU: bursts of bad frames that scapy sends from a namespace of the test's own at the firmware,
waiting at the shell's prompt with a static address. After each burst the namespace's ping is still answered, and the
pool settles where the first of the same bursts left it. Broken DHCP offers and DNS answers that loop go the same
way, while DHCP runs and while the transport probe asks for a name.

The pool is read from the shell's `memmap -sfo`: boot-services data, which the pool's chunks and larger blocks are
taken from. Freed small blocks wait in the pool's own lists and its chunks are never given back, so the first burst
may raise the figure to a high-water mark; a burst that leaks goes on raising it at each repeat."""

import itertools
import re
import subprocess

import pytest
from scapy.all import ARP, ICMP, IP, Ether, Raw, fragment, raw, wrpcap

from tests.machine.flash import image
from tests.machine.network import CARD_MAC, peer_network, shell_first, tools_present  # noqa: F401 (a fixture)
from tests.machine.test_shell import run, to_prompt

STATION, PEER, OTHER = "192.0.2.5", "192.0.2.1", "192.0.2.77"
REPEATS = 4
ECHO_REPLY = 0
ETHERNET = 1  # A capture file's link type.
# The identifiers of the burst's echo requests that must draw no reply: cut short, with a lying option, and for
# another host.
CUT, LYING, ELSEWHERE = 7, 10, 11
UNANSWERED = {CUT, LYING, ELSEWHERE}
# And those that must: padded out in a giant frame, and joined from pieces that overlap.
PADDED, OVERLAPPED = 8, 9
# Frames that the tap keeps for a stopped machine, more than any burst.
BURST_QUEUE = 10000
# A chunk of the pool's small blocks, which a command line of the shell may take once in a while.
CHUNK = 64 * 1024

# Sends the frames of a capture file, as they are, on the tap, which hands them straight to QEMU's card.
SENDER = "import sys\nfrom scapy.all import rdpcap, sendp\nsendp(rdpcap(sys.argv[1]), iface='card', verbose=False)\n"


def _to_us(bridge_mac):
    return Ether(src=bridge_mac, dst=CARD_MAC)


def cut_frames(bridge_mac):
    request = raw(_to_us(bridge_mac) / IP(src=PEER, dst=STATION) / ICMP(id=CUT) / Raw(bytes(100)))
    long_header = raw(_to_us(bridge_mac) / IP(src=PEER, dst=STATION, ihl=15) / ICMP(id=CUT))
    # Each frame ends short of what its headers say: inside the Ethernet header, the IPv4 header, the options, the
    # datagram.
    return [request[:cut] for cut in (6, 13, 14, 20, 33, 60)] + [long_header[:40]] * 50 + [request[:60]] * 200


def giant_frames(bridge_mac):
    # Larger than the card's receive buffers, and a request whose frame holds far more than its datagram.
    padded = _to_us(bridge_mac) / IP(src=PEER, dst=STATION) / ICMP(id=PADDED) / Raw(bytes(64))
    return [_to_us(bridge_mac) / IP(src=PEER, dst=STATION) / ICMP(id=PADDED) / Raw(bytes(8900))] * 50 + [
        Ether(raw(padded) + bytes(1400))] * 50


def unfinished_fragments(bridge_mac):
    # Pieces of 300 datagrams that never complete, beyond what reassembly may hold.
    return [_to_us(bridge_mac) / IP(src=PEER, dst=STATION, id=index % 300, flags="MF", frag=index * 3 % 8000, proto=17)
            / Raw(bytes(8)) for index in range(2000)]


def overlapping_and_empty_fragments(bridge_mac):
    frames = [_to_us(bridge_mac) / IP(src=PEER, dst=STATION, id=1000 + index % 50, flags="MF", frag=8, proto=17)
              for index in range(500)]  # Empty pieces.
    whole = IP(src=PEER, dst=STATION, id=2000) / ICMP(id=OVERLAPPED) / Raw(bytes(3000))
    pieces = fragment(whole, fragsize=1000)
    # The same datagram in pieces again and again, some covering others, some of them twice.
    for repeat in range(30):
        for piece in reversed(pieces):
            frames += [_to_us(bridge_mac) / piece] * 2
        frames.append(_to_us(bridge_mac) / IP(raw(pieces[0])[:20] + bytes(1500)))
    return frames


def oversized_join(bridge_mac):
    # Pieces that cover a datagram whole, the last of them ending past 65535 bytes with its header.
    frames = []
    for identification in range(3000, 3010):
        for offset in range(0, 65528, 1480):
            piece = bytes(min(1480, 65528 - offset))
            frames.append(_to_us(bridge_mac) / IP(src=PEER, dst=STATION, id=identification, proto=1, flags="MF",
                                                   frag=offset // 8) / Raw(piece))
        frames.append(_to_us(bridge_mac) / IP(src=PEER, dst=STATION, id=identification, proto=1, frag=65528 // 8)
                      / Raw(bytes(16)))
    return frames


def options_past_the_header(bridge_mac):
    # A record-route option whose length byte runs past the options, whole and in a first piece.
    lying = b"\x07\x27\x04\x00"
    return [_to_us(bridge_mac) / IP(src=PEER, dst=STATION, options=[lying]) / ICMP(id=LYING)] * 100 + [
        _to_us(bridge_mac) / IP(src=PEER, dst=STATION, id=4000 + index, flags="MF", options=[lying], proto=1)
        / Raw(bytes(64)) for index in range(100)]


def echo_for_another_host(bridge_mac):
    return [_to_us(bridge_mac) / IP(src=PEER, dst=OTHER) / ICMP(id=ELSEWHERE, seq=index) for index in range(200)] + [
        Ether(src=bridge_mac, dst="52:54:00:aa:bb:cc") / IP(src=PEER, dst=OTHER) / ICMP(id=ELSEWHERE, seq=index)
        for index in range(200)]


def arp_reply_flood(bridge_mac):
    return [Ether(src=f"02:00:00:00:{index >> 8:02x}:{index & 0xFF:02x}", dst=CARD_MAC)
            / ARP(op=2, hwsrc=f"02:00:00:00:{index >> 8:02x}:{index & 0xFF:02x}", psrc=f"198.51.100.{index % 250 + 1}",
                  hwdst=CARD_MAC, pdst=STATION) for index in range(2000)]


def arp_replies_from_broadcast(bridge_mac):
    return [Ether(src=bridge_mac, dst=CARD_MAC) / ARP(op=2, hwsrc=mac, psrc=address, hwdst=CARD_MAC, pdst=STATION)
            for mac in ("ff:ff:ff:ff:ff:ff", bridge_mac, "01:00:5e:00:00:01")
            for address in ("192.0.2.255", "255.255.255.255", "0.0.0.0", "224.0.0.1")] * 50


# Each row's burst, and the identifier of its echo requests that are answered, if any.
ROWS = {
    "cut frames": (cut_frames, None),
    "giant frames": (giant_frames, PADDED),
    "fragments that never complete": (unfinished_fragments, None),
    "overlapping and empty fragments": (overlapping_and_empty_fragments, OVERLAPPED),
    "a joined datagram over 65535": (oversized_join, None),
    "options past the header": (options_past_the_header, None),
    "echo requests for another host": (echo_for_another_host, None),
    "a flood of ARP replies": (arp_reply_flood, None),
    "ARP replies claiming broadcast senders": (arp_replies_from_broadcast, None),
}


def pool_bytes(machine):
    """Boot-services data in use, in bytes, by the shell's memory map."""
    printed = re.sub(r"\s", "", run(machine, "memmap -sfo"))  # Its record may wrap at the screen's edge.
    summary = re.search(r'MemoryMapSummary,((?:"\d+",){16}"\d+")', printed)
    assert summary, printed
    return int(re.findall(r"\d+", summary.group(1))[3])


def assert_settled(pools):
    """A leak raises the pool at every repeat of its burst; a high-water mark, or a chunk that the shell's own lines
    take, only now and then."""
    steps = [after - before for before, after in itertools.pairwise(pools)]
    assert min(steps) <= 0 and pools[-1] - pools[0] <= CHUNK, pools


def send_waiting(machine, peers, burst):
    """Sends the frames of a capture file while the machine is stopped, so that the whole burst waits at the card when
    it goes on and each repeat queues the same at the managed network. Sent to a running machine, how many frames met
    in its queues was the host's timing, and a later repeat could raise the pool's high-water mark past the first by
    a chunk or two. The tap must keep a whole burst (its txqueuelen)."""
    machine.qmp("stop")
    try:
        peers.run("/usr/bin/python3", "-c", SENDER, str(burst))
    finally:
        machine.qmp("cont")


def tell(process, line):
    process.stdin.write(line + "\n")
    process.stdin.flush()


def assert_answered(peers):
    # One request at a time: once a reply is in, ping waits only twice its round trip for the others, and the first
    # request's reply can wait for the card to resolve the peer's address.
    for _ in range(2):
        pinged = peers.run("ping", "-c", "1", "-W", "3", STATION, check=False)
        assert " 0% packet loss" in pinged.stdout, pinged.stdout + pinged.stderr


@tools_present("tcpdump")
@pytest.mark.parametrize("row", ROWS)
def test_a_hostile_burst_leaves_echo_working_and_the_pool_bounded(start_machine, make_disk, peer_network, row):
    peer_network.add_address(f"{PEER}/24")
    # Giant frames pass the tap only if it takes them.
    peer_network.run("ip", "link", "set", "card", "mtu", "9100")
    peer_network.run("ip", "link", "set", "card", "txqueuelen", str(BURST_QUEUE))
    bridge_mac = peer_network.run("cat", "/sys/class/net/peers/address").stdout.strip()
    machine = start_machine(disks=[make_disk(shell_first())], options=peer_network.card_options(),
                            descriptors=[peer_network.tap])
    to_prompt(machine)
    run(machine, f"ifconfig -s eth0 static {STATION} 255.255.255.0 {PEER}")
    assert_answered(peer_network)
    burst = peer_network.folder / "burst.pcap"
    frames, answered_id = ROWS[row]
    wrpcap(str(burst), frames(bridge_mac), linktype=ETHERNET)
    pools = []
    with peer_network.capture(f"ether src {CARD_MAC} and icmp") as wire:
        for _ in range(REPEATS):
            send_waiting(machine, peer_network, burst)
            assert_answered(peer_network)
            pools.append(pool_bytes(machine))
    assert_settled(pools)
    # None of the requests that must go unanswered drew a reply.
    replies = [frame for frame in wire.frames if frame.payload[20] == ECHO_REPLY]
    identifiers = [int.from_bytes(frame.payload[24:26], "big") for frame in replies]
    assert not UNANSWERED.intersection(identifiers), identifiers
    if answered_id is not None:
        assert identifiers.count(answered_id) >= REPEATS, identifiers


# Answers each query on the namespace's address with its own id and question and an answer whose name never ends:
# a pointer to itself, one to the next answer, or two that point at each other, in turn, a bounded number of times.
LOOPING_SERVER = f"""
import socket, struct
server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
server.bind(("{PEER}", 53))
print("ready", flush=True)
for turn in range(30):
    query, sender = server.recvfrom(512)
    question = query[12:]
    at = 12 + len(question)
    record = struct.pack(">HHIH", 1, 1, 60, 4) + bytes([192, 0, 2, 80])
    names = [struct.pack(">H", 0xC000 | at), struct.pack(">H", 0xC000 | (at + 2 + len(record))),
             b"\\x01a" + struct.pack(">H", 0xC000 | (at + 2 + len(record) + 2))]
    name = names[turn % len(names)]
    answers = name + record + struct.pack(">H", 0xC000 | (at + 2 + len(record))) + record
    server.sendto(query[:2] + struct.pack(">HHHHH", 0x8180, 1, 2, 0, 0) + question + answers, sender)
    print("answered", flush=True)
"""


@tools_present()
def test_dns_answers_that_loop_fail_the_lookup_and_leave_echo_and_the_pool(start_machine, make_disk, peer_network):
    peer_network.add_address(f"{PEER}/24")
    machine = start_machine(disks=[make_disk(shell_first() | {"probe.efi": image("TransportProbe")})],
                            options=peer_network.card_options(), descriptors=[peer_network.tap])
    to_prompt(machine)
    run(machine, f"ifconfig -s eth0 static {STATION} 255.255.255.0 {PEER}")
    run(machine, f"ifconfig -s eth0 dns {PEER}")
    server = peer_network.start("/usr/bin/python3", "-c", LOOPING_SERVER, stdout=subprocess.PIPE, text=True)
    assert server.stdout.readline() == "ready\n"
    pools = []
    for _ in range(REPEATS):
        printed = run(machine, "probe.efi dns boot.lumvo.test")
        assert "address" not in printed and "probe: Success" not in printed, printed
        assert_answered(peer_network)
        pools.append(pool_bytes(machine))
    assert_settled(pools)
    server.terminate()
    # Every lookup asked, and was answered each time it asked.
    assert server.communicate(timeout=10)[0].count("answered") >= REPEATS * 3


# Answers one DISCOVER for each line it reads with a burst of offers for its transaction, each broken in its own way: a
# DNS server option whose length runs past the packet, an overload that sends the options into the server name and file
# fields with lengths that run past them, no end option, options cut off in their length byte, and a UDP length that
# lies. It says when it has the DISCOVER, and sends the burst at the next line, so that the test can have the whole of
# it wait at the card.
HOSTILE_SERVER = f"""
import socket, struct, sys
server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
server.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
server.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, b"peers")
server.bind(("0.0.0.0", 67))
print("ready", flush=True)
ours = socket.inet_aton("{PEER}")
def is_discover(message):
    return message[0] == 1 and bytes([53, 1, 1]) in message[240:]
def offer(discover, options, sname=bytes(64), file=bytes(128), offered="192.0.2.50"):
    header = struct.pack(">BBBB4sHH", 2, 1, 6, 0, discover[4:8], 0, 0x8000) + bytes(4) + socket.inet_aton(offered)
    return header + ours + bytes(4) + discover[28:44] + sname + file + bytes([99, 130, 83, 99]) + options
while sys.stdin.readline():
    server.setblocking(False)
    try:
        while server.recv(1500):
            pass  # What the last exchange sent after its burst.
    except BlockingIOError:
        pass
    server.setblocking(True)
    print("waiting", flush=True)
    while not is_discover(discover := server.recvfrom(1500)[0]):
        pass
    print("discovered", flush=True)
    sys.stdin.readline()
    kind = bytes([53, 1, 2, 54, 4]) + ours
    offers = [
        offer(discover, kind + bytes([6, 200]) + ours + bytes([255])),
        offer(discover, kind + bytes([52, 1, 3, 255]), sname=bytes([6, 90]) + bytes(62),
              file=bytes([3, 200]) + bytes(126)),
        offer(discover, kind + bytes([52, 1, 1, 255]), file=bytes([52, 1, 1]) + bytes(125)),
        offer(discover, kind + bytes([1, 4, 255, 255, 255, 0, 3, 4]) + ours),
        offer(discover, kind + bytes([3])),
        offer(discover, kind + bytes([255]), offered="0.0.0.0"),
        offer(discover, kind + bytes([255]))[:200],
    ]
    for packet in offers * 10:
        server.sendto(packet, ("255.255.255.255", 68))
    print("offered", flush=True)
"""


@tools_present()
def test_broken_offers_while_dhcp_runs_leave_echo_and_the_pool(start_machine, make_disk, peer_network):
    peer_network.add_address(f"{PEER}/24")
    machine = start_machine(disks=[make_disk(shell_first())], options=peer_network.card_options(),
                            descriptors=[peer_network.tap])
    to_prompt(machine)
    server = peer_network.start("/usr/bin/python3", "-c", HOSTILE_SERVER, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, text=True)
    assert server.stdout.readline() == "ready\n"
    pools = []
    for _ in range(REPEATS):
        tell(server, "next")
        assert server.stdout.readline() == "waiting\n"
        run(machine, "ifconfig -s eth0 dhcp")
        assert server.stdout.readline() == "discovered\n"
        # One burst, all of it waiting at the card when the machine goes on, so that each repeat queues the same. When
        # bursts came at each request and retry, how many of them met in the queues was the host's timing, and a
        # later repeat could raise the pool's high-water mark past the first.
        machine.qmp("stop")
        tell(server, "send")
        assert server.stdout.readline() == "offered\n"
        machine.qmp("cont")
        run(machine, "stall 500000")
        run(machine, f"ifconfig -s eth0 static {STATION} 255.255.255.0 {PEER}")
        assert_answered(peer_network)
        pools.append(pool_bytes(machine))
    assert_settled(pools)
