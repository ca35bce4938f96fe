"""iSCSI on the real machine against tgt in a namespace of the test's own: an attempt written into its variables
logs in after a reset, the LUN's volume is mapped and named in devtree, and a file copied onto it from the shell reads
back exact from tgt's backing file. Linux boots from the LUN and shows the boot table in /sys/firmware/ibft.
A connection that the target drops is logged into again; CHAP logs in only with tgt's accounts' secrets."""

import ipaddress
import re
import os
import subprocess
import struct
import time

import pytest

from tests.machine.disks import Disk
from tests.machine.linux import Linux, grub_files
from tests.machine.network import BRIDGE, CARD_MAC, peer_network, shell_first, tools_present  # noqa: F401 (a fixture)
from tests.machine.secure_boot import save_record
from tests.machine.test_shell import run, to_prompt

import uuid

TARGET, STATION, MASK = "192.0.2.10", "192.0.2.5", "255.255.255.0"
TARGET6 = "2001:db8::10"
TARGET_NAME, INITIATOR = "iqn.2020-01.test:disk", "iqn.2020-01.test:initiator"
CONFIG_VENDOR = uuid.UUID("59324945-EC44-4C0D-B1CD-9DB139DF070C")
ORDER_VENDOR = uuid.UUID("4B47D616-A8D6-4552-9D44-CCAD2E0F4CF9")
NON_VOLATILE_BOOT_SERVICE = 0x3
RECORD_SIZE = 1049

# tgtadm's control numbers go from 0 to this, less one.
CONTROL_NUMBERS = 32768


def address(text):
    return bytes(int(part) for part in text.split("."))


def attempt(index=1, target=TARGET, port=3260, lun=1, station=STATION, mask=MASK, gateway="0.0.0.0", dhcp=False,
            ipv6=False, retries=0, chap=None, reverse=None):
    """A record as setup saves an enabled attempt without authentication, or with CHAP as (name, secret), mutual with
    the reverse pair: static, or all of it from DHCP. Over IPv6 the layer finds the initiator's address itself."""
    record = bytearray(RECORD_SIZE)

    def put(offset, data):
        record[offset:offset + len(data)] = data

    record[17] = index
    put(26, f"Attempt {index}".encode())
    put(38, CARD_MAC.upper().encode())
    put(182, struct.pack("<H", port))
    record[184] = 1  # Enabled.
    record[185] = 1 if ipv6 else 0
    if not dhcp and not ipv6:
        put(186, address(station))
        put(202, address(mask))
        put(206, address(gateway))
    if dhcp:
        record[222] = record[223] = 1
    else:
        put(224, TARGET_NAME.encode())
        put(448, ipaddress.ip_address(target).packed)
    put(465, struct.pack(">H", lun))
    put(473, struct.pack("<H", 1000))
    record[475] = retries
    put(476, bytes([0x80, 0x12, 0x34, 0x56, 0x78, 0x9A]))
    if chap:
        record[757], record[758] = 1, 1 if reverse else 0  # CHAP, mutual or one-way.
        put(759, chap[0].encode())
        put(886, chap[1].encode())
    if reverse:
        put(903, reverse[0].encode())
        put(1030, reverse[1].encode())
    record[1048] = 1  # Active.
    return bytes(record)


def settings(*records):
    """dmpstore's file that sets the initiator name, the attempts and their order."""
    writes = [save_record("I_NAME", CONFIG_VENDOR, NON_VOLATILE_BOOT_SERVICE, INITIATOR.encode() + b"\0")]
    writes += [save_record(f"Attempt {record[17]}", CONFIG_VENDOR, NON_VOLATILE_BOOT_SERVICE, record)
               for record in records]
    writes.append(save_record("AttemptOrder", ORDER_VENDOR, NON_VOLATILE_BOOT_SERVICE, bytes(r[17] for r in records)))
    return b"".join(writes)


class Target:
    """A tgtd in the namespace exporting the backing file as LUN 1 of TARGET_NAME."""

    def __init__(self, peers, backing, portal=f"{TARGET}:3260"):
        self.peers = peers
        self.process, self.control = self._start(portal)
        for arguments in [f"--op new --mode target --tid 1 -T {TARGET_NAME}",
                          f"--op new --mode logicalunit --tid 1 --lun 1 -b {backing}",
                          "--op bind --mode target --tid 1 -I ALL"]:
            self.peers.run(*self.admin(arguments))

    def _start(self, portal):
        """tgtd with a control socket of its own. The sockets are the host's, shared by every namespace and every
        run: a number that another tgtd holds would send this test's commands to that one, and the other test's
        forced delete at its end to ours, which then drops our connections mid-read. So each tgtd takes its own
        process id, which no other running process has, and where ids exceed tgtd's range and another tgtd holds
        the number, ours leaves at once and the next try takes another id. It is ready once it listens on the
        portal in this namespace, which no other tgtd can, and answers on its socket."""
        port = portal.rsplit(":", 1)[1]
        for _ in range(10):
            process = self.peers.start("sh", "-c", f'exec tgtd -f -C $(($$ % {CONTROL_NUMBERS})) --iscsi "$0"',
                                       f"portal={portal}")
            control = str(process.pid % CONTROL_NUMBERS)
            deadline = time.monotonic() + 30
            while process.poll() is None and time.monotonic() < deadline:
                listening = self.peers.run("ss", "-Hltn", f"sport = :{port}").stdout.strip()
                if listening and self.peers.run("tgtadm", "-C", control, "--lld", "iscsi", "--op", "show", "--mode",
                                                "target", check=False).returncode == 0:
                    return process, control
                time.sleep(0.1)
            if process.poll() is None:
                process.kill()
                process.wait()
        raise AssertionError("tgtd did not start")

    def admin(self, arguments):
        return ["tgtadm", "-C", self.control, "--lld", "iscsi", *arguments.split()]

    def account(self, user, secret, outgoing=False):
        """An account that initiators log in with, or with outgoing, the one the target answers mutual CHAP with."""
        self.peers.run(*self.admin(f"--op new --mode account --user {user} --password {secret}"))
        self.peers.run(*self.admin(f"--op bind --mode account --tid 1 --user {user}" + " --outgoing" * outgoing))

    def relay(self):
        relay = self.peers.start("/usr/bin/python3", "-c", RELAY, TARGET, stdout=subprocess.PIPE)
        assert relay.stdout.readline() == b"listening\n"

    def connections(self):
        return self.peers.run(*self.admin("--op show --mode target")).stdout

    def stop(self):
        # tgtd ignores SIGTERM and leaves when told, which it refuses while it has a target: a run that ended with a
        # tgtd still there left its namespace behind.
        self.peers.run(*self.admin("--op delete --force --mode target --tid 1"), check=False)
        self.peers.run(*self.admin("--op delete --mode system"), check=False)
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        for name in (f"socket.{self.control}", f"socket.{self.control}.lock"):
            try:
                os.remove(f"/var/run/tgtd/{name}")
            except FileNotFoundError:
                pass


# tgt checks CHAP_A 7 as SHA-1, so the relay in front of it rewrites the initiator's offer to MD5 alone, at the same
# length. It listens on RELAY_PORT of the target's address and forwards to tgtd's portal there.
RELAY_PORT = 3261
RELAY = f"""
import socket, sys, threading
listener = socket.create_server((sys.argv[1], {RELAY_PORT}))
print("listening", flush=True)
def pump(source, sink, rewrite):
    # An end or a reset on either side ends both: the initiator aborts its connections with a reset, which would
    # otherwise leave tgt's side open and its session listed.
    try:
        while data := source.recv(65536):
            sink.sendall(data.replace(b"CHAP_A=7,5", b"CHAP_A=5,5") if rewrite else data)
    except OSError:
        pass
    for end in (source, sink):
        try:
            end.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
while True:
    initiator, _ = listener.accept()
    target = socket.create_connection((sys.argv[1], 3260))
    threading.Thread(target=pump, args=(initiator, target, True), daemon=True).start()
    threading.Thread(target=pump, args=(target, initiator, False), daemon=True).start()
"""


def serve(peers, folder, files, size_mib):
    peers.add_address(f"{TARGET}/24")
    lun = Disk(folder / "lun.img", files, size_mib=size_mib)
    return lun, Target(peers, lun.path)


@pytest.fixture
def target(peer_network, tmp_path):
    lun, served = serve(peer_network, tmp_path, {"hello.txt": "served by the target\r\n"}, 16)
    yield peer_network, lun, served
    served.stop()


@pytest.fixture
def linux_target(peer_network, tmp_path):
    lun, served = serve(peer_network, tmp_path, grub_files(), 64)
    yield peer_network, lun, served
    served.stop()


def volumes(machine):
    """Each volume's mapping name and path, from map's lines as they wrap on the screen."""
    shown = run(machine, "map -r")
    entries = re.findall(r"(FS\d+): Alias\(s\):[^\n]*\n(.*?)(?=\n\s*(?:FS|BLK)\d+:|\Z)", shown, re.S)
    return {name: "".join(line.strip() for line in path.splitlines()) for name, path in entries}


def volume_on(machine, node):
    return next(name for name, path in volumes(machine).items() if node in path)


@tools_present("tgtd", "tgtadm")
def test_an_attempt_logs_in_after_a_reset_and_its_volume_takes_a_file_exact(start_machine, make_disk, target):
    peers, lun, served = target
    payload = bytes((index * 31 + index // 509) % 256 for index in range(1 << 20))
    machine = start_machine(disks=[make_disk(shell_first() | {"vars.bin": settings(attempt()), "big.bin": payload})],
                            options=peers.card_options(), descriptors=[peers.tap])
    to_prompt(machine)
    assert "Failed" not in run(machine, "dmpstore -all -l vars.bin")
    machine.type("reset\r")
    to_prompt(machine)

    assert "iSCSI (IPv4, NicIndex=1)" in run(machine, "devtree")
    lun_volume, local = volume_on(machine, "/iSCSI("), volume_on(machine, "/Pci(0x4,0x0)/")
    assert "served by the target" in run(machine, rf"type {lun_volume}:\hello.txt")
    assert "Connection" in served.connections()

    run(machine, rf"cp {local}:\big.bin {lun_volume}:\big.bin")
    assert lun.read("big.bin") == payload


def opened(wire):
    """The connections that the capture saw opened, by their source ports."""
    return len({re.search(r"\.(\d+) > ", line).group(1) for line in wire.lines()})


def table_field(linux, offset, size):
    """Bytes of the boot firmware table as Linux shows it, in hexadecimal."""
    return linux.run(f"od -A n -t x1 -j {offset} -N {size} /sys/firmware/acpi/tables/iBFT").split()


@tools_present("tgtd", "tgtadm")
def test_grub_and_linux_boot_from_the_lun_and_find_the_boot_table(start_machine, make_disk, linux_target):
    peers, _, served = linux_target
    gateway, chap, reverse = "192.0.2.1", ("initiator-user", "initiator-secret"), ("target-user", "target-secret1")
    served.account(*chap)
    served.account(*reverse, outgoing=True)
    served.relay()
    record = attempt(port=RELAY_PORT, gateway=gateway, chap=chap, reverse=reverse)
    # The settings are loaded from a disk that boots the shell at once; the boot from the LUN then starts on a disk
    # with no loader, ahead of the card's HTTP boot options.
    first = start_machine(disks=[make_disk(shell_first() | {"vars.bin": settings(record)})],
                          options=peers.card_options(), descriptors=[peers.tap])
    to_prompt(first)
    assert "Failed" not in run(first, "dmpstore -all -l vars.bin")
    first.type("reset -s\r")
    assert first.wait_for_exit() == 0
    machine = start_machine(disks=[make_disk({})], variables=first.variables, options=peers.card_options(),
                            descriptors=[peers.tap])
    machine.wait_for("GRUB is here")
    linux = Linux(machine)

    assert linux.run("wc -c < /sys/firmware/acpi/tables/iBFT") == "2048"
    assert table_field(linux, 0, 4) == ["69", "42", "46", "54"]  # "iBFT"
    assert table_field(linux, 56, 6) == ["48", "00", "98", "00", "00", "01"]  # Initiator 72, NIC 152, target 256.
    assert table_field(linux, 152 + 5, 1) == ["07"] and table_field(linux, 256 + 5, 1) == ["03"]
    assert table_field(linux, 256 + 6, 16) == [*["00"] * 10, "ff", "ff", "c0", "00", "02", "0a"]
    # The firmware's session ended with boot services.
    assert "Connection" not in served.connections()

    linux.run("insmod /lib/iscsi_boot_sysfs.ko; insmod /lib/iscsi_ibft.ko")
    shown = {entry: linux.run(f"cat /sys/firmware/ibft/{entry}") for entry in [
        "initiator/initiator-name", "target0/target-name", "target0/ip-addr", "target0/port", "target0/lun",
        "target0/chap-type", "target0/chap-name", "target0/chap-secret", "target0/rev-chap-name",
        "target0/rev-chap-name-secret", "ethernet0/ip-addr", "ethernet0/subnet-mask", "ethernet0/origin",
        "ethernet0/gateway", "ethernet0/mac"]}
    assert shown == {"initiator/initiator-name": INITIATOR, "target0/target-name": TARGET_NAME,
                     "target0/ip-addr": TARGET, "target0/port": str(RELAY_PORT), "target0/lun": "01000000",
                     "target0/chap-type": "2", "target0/chap-name": chap[0], "target0/chap-secret": chap[1],
                     "target0/rev-chap-name": reverse[0], "target0/rev-chap-name-secret": reverse[1],
                     "ethernet0/ip-addr": STATION, "ethernet0/subnet-mask": MASK, "ethernet0/origin": "1",
                     "ethernet0/gateway": gateway, "ethernet0/mac": CARD_MAC}


@tools_present("tgtd", "tgtadm", "dnsmasq")
@pytest.mark.parametrize("server", [TARGET, "target.test"])
def test_an_attempt_from_dhcp_takes_its_address_and_target_from_the_root_path(start_machine, make_disk, target,
                                                                               server):
    """The server of the root path is an address, or a name that dnsmasq resolves as the name server it hands out."""
    peers, _, _ = target
    peers.dnsmasq("--dhcp-range=192.0.2.100,192.0.2.150,255.255.255.0", f"--address=/target.test/{TARGET}",
                  f"--dhcp-option=17,iscsi:{server}:::1:{TARGET_NAME}")
    machine = start_machine(disks=[make_disk(shell_first() | {"vars.bin": settings(attempt(dhcp=True))})],
                            options=peers.card_options(), descriptors=[peers.tap])
    to_prompt(machine)
    assert "Failed" not in run(machine, "dmpstore -all -l vars.bin")
    machine.type("reset\r")
    to_prompt(machine)
    assert "iSCSI (IPv4, NicIndex=1)" in run(machine, "devtree")
    assert "served by the target" in run(machine, rf"type {volume_on(machine, '/iSCSI(')}:\hello.txt")


@tools_present("tgtd", "tgtadm", "dnsmasq")
@pytest.mark.parametrize("dhcp", [False, True], ids=["typed target", "boot-file URL"])
def test_an_ipv6_attempt_logs_in_with_its_target_typed_or_from_dhcpv6(start_machine, make_disk, peer_network,
                                                                        tmp_path, dhcp):
    """dnsmasq advertises the prefix and answers the information request with the boot-file URL, on port 3261."""
    peers = peer_network
    peers.enable_ipv6()
    peers.run("ip", "address", "add", f"{TARGET6}/64", "dev", BRIDGE, "nodad")
    peers.dnsmasq("--enable-ra", "--dhcp-range=2001:db8::,ra-stateless", "--no-ping",
                  f"--dhcp-option=option6:bootfile-url,iscsi:[{TARGET6}]::3261:1:{TARGET_NAME}")
    lun = Disk(tmp_path / "lun.img", {"hello.txt": "served over IPv6\r\n"}, size_mib=16)
    served = Target(peers, lun.path, portal=f"[{TARGET6}]:3261")
    try:
        record = attempt(target=TARGET6, port=3261, dhcp=dhcp, ipv6=True)
        machine = start_machine(disks=[make_disk(shell_first() | {"vars.bin": settings(record)})],
                                options=peers.card_options(), descriptors=[peers.tap])
        to_prompt(machine)
        run(machine, "ifconfig6 -s eth0 auto")
        assert "Failed" not in run(machine, "dmpstore -all -l vars.bin")
        machine.type("reset\r")
        to_prompt(machine)
        assert "iSCSI (IPv6, NicIndex=1)" in run(machine, "devtree")
        assert "served over IPv6" in run(machine, rf"type {volume_on(machine, '/iSCSI(')}:\hello.txt")
        assert "Connection" in served.connections()
    finally:
        served.stop()


@tools_present("tgtd", "tgtadm", "nft", "tcpdump")
def test_an_unreachable_target_is_connected_to_once_and_then_for_each_retry_before_the_next_option(
        start_machine, make_disk, target):
    """nftables drops the connections' first segments, so each connect runs out its second."""
    peers, _, _ = target
    peers.run("nft", "-f", "-", input="table inet unreachable {\n chain input { type filter hook input priority 0;"
                                      " tcp dport 3260 tcp flags syn drop; }\n}\n")
    machine = start_machine(disks=[make_disk(shell_first() | {"vars.bin": settings(attempt(retries=2))})],
                            options=peers.card_options(), descriptors=[peers.tap])
    to_prompt(machine)
    assert "Failed" not in run(machine, "dmpstore -all -l vars.bin")
    with peers.capture("tcp dst port 3260 and tcp[tcpflags] & tcp-syn != 0") as wire:
        machine.type("reset\r")
        to_prompt(machine)
    assert "iSCSI (" not in run(machine, "devtree")
    assert opened(wire) == 3, wire.lines()


@tools_present("tgtd", "tgtadm", "tcpdump")
def test_a_connection_removed_by_the_target_costs_one_new_login_and_the_same_bytes(start_machine, make_disk,
                                                                                    peer_network, tmp_path):
    peers = peer_network
    payload = bytes((index * 13 + index // 251) % 256 for index in range(256 << 10))
    lun, served = serve(peers, tmp_path, {"data.bin": payload}, 16)
    try:
        files = shell_first() | {"vars.bin": settings(attempt()), "data.bin": payload}
        machine = start_machine(disks=[make_disk(files)], options=peers.card_options(), descriptors=[peers.tap])
        to_prompt(machine)
        assert "Failed" not in run(machine, "dmpstore -all -l vars.bin")
        machine.type("reset\r")
        to_prompt(machine)
        lun_volume, local = volume_on(machine, "/iSCSI("), volume_on(machine, "/Pci(0x4,0x0)/")
        compare = rf"comp {lun_volume}:\data.bin {local}:\data.bin"
        assert "[no differences encountered]" in run(machine, compare)

        shown = served.peers.run(*served.admin("--op show --mode conn --tid 1")).stdout
        session, connection = re.search(r"Session: (\d+)", shown)[1], re.search(r"Connection: (\d+)", shown)[1]
        peers.run(*served.admin(f"--op delete --mode conn --tid 1 --sid {session} --cid {connection}"))
        assert "Connection" not in served.connections()
        with peers.capture("tcp dst port 3260 and tcp[tcpflags] & tcp-syn != 0") as wire:
            assert "[no differences encountered]" in run(machine, compare.replace("data.bin", "DATA.BIN"))
        assert opened(wire) == 1, wire.lines()
        assert "Connection" in served.connections()
    finally:
        served.stop()


@tools_present("tgtd", "tgtadm", "tcpdump")
@pytest.mark.parametrize("secret, reverse, logs_in", [
    ("initiator-secret", None, True),
    ("wrong-secret12", None, False),
    ("initiator-secret", ("target-user", "wrong-secret12"), False),
], ids=["one-way", "wrong secret", "wrong reverse secret"])
def test_chap_logs_in_with_the_accounts_secrets_and_a_wrong_one_gives_the_next_option(start_machine, make_disk,
                                                                                        target, secret, reverse,
                                                                                        logs_in):
    """tgt's accounts: the initiator's, and the target's own for mutual CHAP (booted with the right one in the Linux
    test)."""
    peers, _, served = target
    served.account("initiator-user", "initiator-secret")
    served.account("target-user", "target-secret1", outgoing=True)
    served.relay()
    record = attempt(port=RELAY_PORT, chap=("initiator-user", secret), reverse=reverse)
    machine = start_machine(disks=[make_disk(shell_first() | {"vars.bin": settings(record)})],
                            options=peers.card_options(), descriptors=[peers.tap])
    to_prompt(machine)
    assert "Failed" not in run(machine, "dmpstore -all -l vars.bin")
    with peers.capture(f"tcp dst port {RELAY_PORT} and tcp[tcpflags] & tcp-syn != 0") as wire:
        machine.type("reset\r")
        to_prompt(machine)
    assert opened(wire) >= 1, wire.lines()
    if logs_in:
        assert "iSCSI (IPv4, NicIndex=1)" in run(machine, "devtree")
        assert "served by the target" in run(machine, rf"type {volume_on(machine, '/iSCSI(')}:\hello.txt")
        assert "Connection" in served.connections()
    else:
        assert "iSCSI (" not in run(machine, "devtree")
        assert "Connection" not in served.connections()
