"""Network peers for the machine tests, each inside a network namespace that the test makes and removes.

The namespace holds a bridge, which carries the namespace's own addresses, and a tap on that bridge, which QEMU's card
is attached to; QEMU itself stays outside and is handed the tap's descriptor. Peers (the namespace's own stack,
dnsmasq, socat) run inside, and tcpdump reads the bridge. Only the documentation ranges 192.0.2.0/24 and
198.51.100.0/24 are used, so nothing outside is ever addressed.

    with PeerNetwork() as peers:
        peers.add_address("192.0.2.1/24")
        machine = start_machine(options=peers.card_options(), descriptors=[peers.tap])
        with peers.capture("arp") as wire:
            ...
        assert any(frame.ether_type == 0x0806 for frame in wire.frames)
"""

import ipaddress
import itertools
import os
import re
import selectors
import signal
import socket
import struct
import subprocess
import time
from pathlib import Path
from typing import NamedTuple

import pytest

from tests.machine.disks import DEFAULT_LOADER
from tests.machine.flash import image

DOCUMENTATION = [ipaddress.ip_network("192.0.2.0/24"), ipaddress.ip_network("198.51.100.0/24")]
CARD_MAC = "52:54:00:12:34:56"
BRIDGE, TAP = "peers", "card"

# Of the tun driver's interface.
TUNSETIFF = 0x400454CA
IFF_TAP, IFF_NO_PI = 0x0002, 0x1000

_names = itertools.count()


def tools_present(*tools):
    """A mark that skips the test unless it runs as root with the tools."""
    missing = [tool for tool in ("ip", *tools) if not any(
        (Path(folder) / tool).exists() for folder in ("/usr/sbin", "/usr/bin", "/sbin", "/bin"))]
    return pytest.mark.skipif(os.geteuid() != 0 or bool(missing),
                              reason=f"needs root and {' '.join(missing) or 'network namespaces'}")


def _check_documentation(address):
    interface = ipaddress.ip_interface(address)
    assert any(interface.ip in network for network in DOCUMENTATION), f"{address} is not a documentation address"


class Frame(NamedTuple):
    """One frame that tcpdump saw, with its Ethernet header read, and when it saw it in seconds of the epoch."""
    destination: str
    source: str
    ether_type: int
    payload: bytes
    seconds: float = 0.0


def _mac(data):
    return ":".join(f"{byte:02x}" for byte in data)


def read_pcap(data):
    """The frames of a capture file that tcpdump wrote, in order; a record cut off at the end is left out."""
    magic, = struct.unpack_from("<I", data)
    order = "<" if magic in (0xA1B2C3D4, 0xA1B23C4D) else ">"
    # The second magic number, in either order, counts the fraction of each time in nanoseconds.
    fraction = 1e-9 if magic in (0xA1B23C4D, 0x4D3CB2A1) else 1e-6
    frames, at = [], 24
    while at + 16 <= len(data):
        whole, part, captured, _ = struct.unpack_from(order + "IIII", data, at)
        at += 16
        if at + captured > len(data):
            break
        frame = data[at:at + captured]
        at += captured
        if len(frame) >= 14:
            frames.append(Frame(_mac(frame[0:6]), _mac(frame[6:12]), int.from_bytes(frame[12:14], "big"), frame[14:],
                                whole + part * fraction))
    return frames


class Capture:
    """tcpdump on the bridge with a filter, writing frames to a file, whole up to the link's size; `frames` and
    `lines` read it once it has stopped.

    Without immediate mode the kernel hands tcpdump its frames in blocks, each only once it is full or its timer
    runs out, and whatever lay in the open block when tcpdump was ended never reached the file: a quiet wire
    lost every frame of its last second or so. So frames come one by one, and `stop` ends tcpdump only once its
    count of frames written has caught up with the count that its filter let through."""

    # Frames come in slots of the snapshot's size, so a snapshot of any length would leave room for a few: these
    # hold the largest frame that the link carries, thousands of them.
    SNAPSHOT, RING_KIB = 2048, 16384
    STATISTICS = re.compile(rb"(\d+) packets? captured, (\d+) packets? received by filter, (\d+) packets? dropped")

    def __init__(self, peers, expression):
        self.file = peers.folder / f"wire{next(_names)}.pcap"
        self._process = peers.start("tcpdump", "-i", BRIDGE, "--immediate-mode", "-B", str(self.RING_KIB), "-U",
                                    "-s", str(self.SNAPSHOT), "-w", str(self.file), *expression.split(),
                                    stderr=subprocess.PIPE, bufsize=0)
        # tcpdump says that it is listening once its filter is in place.
        line = self._process.stderr.readline()
        assert b"listening" in line, line
        self._peers = peers
        self.frames = []

    def _statistics(self):
        """tcpdump's counts of frames written, let through by its filter and dropped, which it prints when asked."""
        self._process.send_signal(signal.SIGUSR1)
        with selectors.DefaultSelector() as selector:
            selector.register(self._process.stderr, selectors.EVENT_READ)
            while selector.select(timeout=5):
                found = self.STATISTICS.search(self._process.stderr.readline())
                if found:
                    return tuple(int(count) for count in found.groups())
        raise AssertionError("tcpdump gave no counts")

    def stop(self):
        time.sleep(0.2)  # What QEMU has just sent reaches the bridge.
        # tcpdump takes the frames from the kernel's ring when it is scheduled, which a loaded host can put off for
        # seconds; it only waits as long as it must.
        deadline = time.monotonic() + 20
        while True:
            written, passed, dropped = self._statistics()
            assert dropped == 0, f"tcpdump lost {dropped} frames"
            if written >= passed:
                break
            assert time.monotonic() < deadline, f"tcpdump wrote {written} of {passed} frames"
            time.sleep(0.05)
        self._process.terminate()
        self._process.wait(10)
        self.frames = read_pcap(self.file.read_bytes()) if self.file.exists() else []

    def lines(self, *options):
        """tcpdump's own reading of what it captured, a line a packet."""
        return self._peers.run("tcpdump", "-r", str(self.file), "-nn", *options).stdout.splitlines()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


def remove_namespace(name):
    """Ends whatever still runs inside, whoever started it, and removes the namespace. A process left inside would
    keep the namespace's bridge, addresses and ports alive, though the name is gone."""
    inside = subprocess.run(["ip", "netns", "pids", name], capture_output=True, text=True).stdout.split()
    for process in inside:
        try:
            os.kill(int(process), signal.SIGKILL)
        except ProcessLookupError:
            pass
    subprocess.run(["ip", "netns", "delete", name], check=False, capture_output=True)


def remove_abandoned_namespaces(own=False):
    """Namespaces of ours whose test process is gone, as a run that was killed leaves them, with what runs in them;
    with own, also this process's, which no test of it uses any more once its session ends."""
    listed = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True).stdout
    for name, pid in re.findall(r"^(lumvo-(\d+)-\S+)", listed, re.MULTILINE):
        if not Path(f"/proc/{pid}").exists() or (own and int(pid) == os.getpid()):
            remove_namespace(name)


class PeerNetwork:
    """A namespace with the bridge and the tap. `tap` is the descriptor for QEMU, open until close."""

    def __init__(self, folder="/tmp"):
        remove_abandoned_namespaces()
        self.name = f"lumvo-{os.getpid()}-{next(_names)}"
        self.folder = Path(folder)
        self.processes = []
        subprocess.run(["ip", "netns", "add", self.name], check=True)
        try:
            self.run("ip", "link", "set", "lo", "up")
            # No interface speaks IPv6 until a test enables it on the bridge: no router solicitations or other
            # chatter of the namespace's own on the wire, and no second holder of the bridge's link-local address.
            # A bridge takes the lowest address of its ports, so the tap and any later bridge over it would
            # derive the same one, and a bridge that the card reaches by a shorter way would answer for it.
            self.run("sysctl", "-q", "-w", "net.ipv6.conf.default.disable_ipv6=1")
            self.run("ip", "link", "add", BRIDGE, "type", "bridge")
            self.run("ip", "tuntap", "add", "dev", TAP, "mode", "tap")
            self.run("ip", "link", "set", TAP, "master", BRIDGE)
            self.run("ip", "link", "set", TAP, "up")
            self.run("ip", "link", "set", BRIDGE, "up")
            self.tap = self._open_tap()
        except BaseException:
            self.close()
            raise

    def _open_tap(self):
        """The tap opened inside the namespace, where its name is known, and passed back over a socket pair."""
        ours, theirs = socket.socketpair()
        with ours, theirs:
            program = ("import fcntl, os, socket, struct, sys\n"
                       "tap = os.open('/dev/net/tun', os.O_RDWR)\n"
                       f"fcntl.ioctl(tap, {TUNSETIFF}, struct.pack('16sH', b'{TAP}', {IFF_TAP | IFF_NO_PI}))\n"
                       "socket.send_fds(socket.socket(fileno=int(sys.argv[1])), [b'tap'], [tap])\n")
            self.run("/usr/bin/python3", "-c", program, str(theirs.fileno()), pass_fds=[theirs.fileno()])
            _, descriptors, _, _ = socket.recv_fds(ours, 16, 1)
        return descriptors[0]

    def command(self, *command):
        return ["ip", "netns", "exec", self.name, *command]

    def run(self, *command, check=True, **options):
        """Runs the command inside and gives what it printed."""
        return subprocess.run(self.command(*command), check=check, capture_output=True, text=True, timeout=120,
                              **options)

    def start(self, *command, **options):
        """Starts the command inside; it is ended at close."""
        options.setdefault("stdout", subprocess.DEVNULL)
        options.setdefault("stderr", subprocess.DEVNULL)
        options.setdefault("stdin", subprocess.DEVNULL)
        process = subprocess.Popen(self.command(*command), **options)
        self.processes.append(process)
        return process

    def enable_ipv6(self):
        """IPv6 on the bridge, which has the link to itself and the card and so detects no duplicates, once its
        link-local address can be used: the kernel sends nothing from an address still under detection, so that a
        ping or an answer from the namespace before then is lost without a word. Gives that address."""
        for name in ("all", BRIDGE):
            self.run("sysctl", "-q", "-w", f"net.ipv6.conf.{name}.accept_dad=0")
        self.run("sysctl", "-q", "-w", f"net.ipv6.conf.{BRIDGE}.disable_ipv6=0")
        for _ in range(100):
            listed = self.run("ip", "-6", "address", "show", "dev", BRIDGE, "scope", "link").stdout
            found = re.search(r"inet6 (fe80::[0-9a-f:]+)/64 scope link(?! tentative)", listed)
            if found:
                return found.group(1)
            time.sleep(0.05)
        raise AssertionError(listed)

    def add_address(self, address):
        _check_documentation(address)
        self.run("ip", "address", "add", address, "dev", BRIDGE)

    def card_options(self, mac=CARD_MAC):
        """QEMU's options for a virtio card on the tap, without a boot ROM."""
        return ["-netdev", f"tap,id=net,fd={self.tap}", "-device", f"virtio-net-pci,netdev=net,romfile=,mac={mac}"]

    def capture(self, expression=""):
        return Capture(self, expression)

    def dnsmasq(self, *options, interface=BRIDGE):
        """dnsmasq on the interface alone (the bridge unless another is named), with no configuration file, no
        upstream servers and no lease file."""
        return self.start("dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv", "--no-hosts",
                          f"--interface={interface}", "--bind-interfaces", "--leasefile-ro",
                          f"--pid-file={self.folder / f'dnsmasq{next(_names)}.pid'}", *options)

    def socat(self, *addresses):
        return self.start("socat", *addresses)

    def close(self):
        # Each peer is asked to end first, so that tcpdump and the like finish their files; whatever stays, or an
        # interruption of the asking, still ends with the namespace.
        try:
            for process in reversed(self.processes):
                if process.poll() is None:
                    process.terminate()
                    try:
                        process.wait(10)
                    except subprocess.TimeoutExpired:
                        process.kill()
                        process.wait()
        finally:
            self.processes.clear()
            if getattr(self, "tap", None) is not None:
                os.close(self.tap)
                self.tap = None
            remove_namespace(self.name)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


def serve_nginx(peers, files, servers, log_format, listening):
    """nginx in the peers' namespace (a PeerNetwork, or any with its folder, run and start), serving the files from
    the folder's www, with every path of its own under the folder, the server blocks that `servers` gives for that
    root and an access log of the format given. Gives the log's path once it listens on `listening` (address:port)."""
    root = peers.folder / "www"
    root.mkdir()
    for name, data in files.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_bytes(data)
    temporary = peers.folder / "nginx-temp"
    errors = peers.folder / "nginx-error.log"
    conf = peers.folder / "nginx.conf"
    conf.write_text(f"""daemon off; master_process off; worker_processes 1; pid {peers.folder}/nginx.pid;
error_log {errors};
events {{ worker_connections 16; }}
http {{
  log_format tests '{log_format}';
  access_log {peers.folder}/access.log tests;
  client_body_temp_path {temporary}; proxy_temp_path {temporary}; fastcgi_temp_path {temporary};
  uwsgi_temp_path {temporary}; scgi_temp_path {temporary};
  {servers(root)}
}}
""")
    peers.start("nginx", "-p", str(peers.folder), "-c", str(conf), "-e", str(errors))
    for _ in range(100):
        if listening in peers.run("ss", "-Hltn").stdout:
            return peers.folder / "access.log"
        time.sleep(0.1)
    raise AssertionError(errors.read_text())


@pytest.fixture
def peer_network(tmp_path):
    """A PeerNetwork for the test, removed after it."""
    with PeerNetwork(tmp_path) as peers:
        yield peers


def shell_first():
    """The files of a disk that boots the shell at once. A machine with a card and no loader of its own tries the
    card's HTTP boot before the shell in the flash, and its DHCP tries take a minute."""
    return {DEFAULT_LOADER: image("Shell")}
