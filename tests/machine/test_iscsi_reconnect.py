"""iSCSI sessions that the far side breaks or moves, on the real machine against tgt in a namespace of the test's own: a
tgtd stopped and started again between two reads costs one new login and no byte; a wire that loses one segment in a
hundred loses no byte of a 16 MiB write or of its read-back; a target that redirects its initiators is followed to the
tgtd that serves it, while the stored attempt keeps its own target."""

import json
import random
import re

from tests.machine.disks import Disk
from tests.machine.network import peer_network, shell_first, tools_present  # noqa: F401 (a fixture)
from tests.machine.test_iscsi import CONFIG_VENDOR, TARGET, Target, attempt, opened, serve, settings, volume_on
from tests.machine.test_shell import run, to_prompt

SAME = "[no differences encountered]"
SERVING = "192.0.2.11"
SYNS = "tcp dst port 3260 and tcp[tcpflags] & tcp-syn != 0"

# One segment in a hundred dropped at random each way, counted so that the test knows the wire really lost some.
LOSSY = """table inet lossy {
 chain input { type filter hook input priority 0; tcp dport 3260 numgen random mod 100 < 1 counter drop; }
 chain output { type filter hook output priority 0; tcp sport 3260 numgen random mod 100 < 1 counter drop; }
}
"""


def dropped(peers):
    listed = json.loads(peers.run("nft", "-j", "list", "table", "inet", "lossy").stdout)["nftables"]
    return sum(expression["counter"]["packets"] for entry in listed if "rule" in entry
               for expression in entry["rule"]["expr"] if "counter" in expression)


def logged_in(machine):
    """The machine, whose first volume holds the settings and boots the shell at once, after the reset that logs in
    with them: the LUN's volume and the local one."""
    to_prompt(machine)
    assert "Failed" not in run(machine, "dmpstore -all -l vars.bin")
    machine.type("reset\r")
    to_prompt(machine)
    return volume_on(machine, "/iSCSI("), volume_on(machine, "/Pci(0x4,0x0)/")


@tools_present("tgtd", "tgtadm", "tcpdump")
def test_a_restarted_target_costs_one_new_login_and_the_same_bytes(start_machine, make_disk, peer_network, tmp_path):
    """The same target and LUN from a new tgtd between two reads: the old one's end closed the session's
    connection."""
    peers = peer_network
    payload = random.Random(1).randbytes(256 << 10)
    lun, served = serve(peers, tmp_path, {"data.bin": payload}, 16)
    try:
        disk = make_disk({"vars.bin": settings(attempt()), "data.bin": payload, **shell_first()})
        machine = start_machine(disks=[disk], options=peers.card_options(), descriptors=[peers.tap])
        lun_volume, local = logged_in(machine)
        compare = rf"comp {lun_volume}:\data.bin {local}:\data.bin"
        assert SAME in run(machine, compare)

        served.stop()
        served = Target(peers, lun.path)
        with peers.capture(SYNS) as wire:
            assert SAME in run(machine, compare)
        assert opened(wire) == 1, wire.lines()
        assert "Connection" in served.connections()
    finally:
        served.stop()


@tools_present("tgtd", "tgtadm", "nft")
def test_a_wire_that_loses_segments_loses_no_byte_of_a_write_or_its_read_back(start_machine, make_disk,
                                                                              peer_network, tmp_path):
    peers = peer_network
    payload = random.Random(2).randbytes(16 << 20)
    lun, served = serve(peers, tmp_path, {}, 48)
    try:
        disk = make_disk({"vars.bin": settings(attempt()), "large.bin": payload, **shell_first()}, size_mib=48)
        machine = start_machine(disks=[disk], options=peers.card_options(), descriptors=[peers.tap])
        lun_volume, local = logged_in(machine)
        peers.run("nft", "-f", "-", input=LOSSY)
        copied = run(machine, rf"cp {local}:\large.bin {lun_volume}:\large.bin")
        assert "[ok]" in copied, copied
        assert SAME in run(machine, rf"comp {lun_volume}:\large.bin {local}:\large.bin")
        assert dropped(peers) > 0
        assert lun.read("large.bin") == payload
    finally:
        served.stop()


@tools_present("tgtd", "tgtadm", "tcpdump")
def test_a_redirection_is_followed_to_the_serving_target_and_the_attempt_stays(start_machine, make_disk,
                                                                              peer_network, tmp_path):
    """Two machines from the same settings: the first logs in straight to the attempt's tgtd; then that tgtd's target
    sends initiators on to a second tgtd on another address, serving the same LUN, and the second machine follows it.
    Each stores the attempt as its login leaves it, and the two are the same byte for byte."""
    peers = peer_network
    for station in (TARGET, SERVING):
        peers.add_address(f"{station}/24")
    lun = Disk(tmp_path / "lun.img", {"hello.txt": "served by the target\r\n"}, size_mib=16)
    redirecting = Target(peers, lun.path)
    served = Target(peers, lun.path, portal=f"{SERVING}:3260")

    def stored_after_login():
        disk = make_disk({"vars.bin": settings(attempt()), **shell_first()})
        machine = start_machine(disks=[disk], options=peers.card_options(), descriptors=[peers.tap])
        lun_volume, local = logged_in(machine)
        assert "served by the target" in run(machine, rf"type {lun_volume}:\hello.txt")
        assert "Failed" not in run(machine, rf'dmpstore "Attempt 1" -guid {CONFIG_VENDOR} -s {local}:\stored.bin')
        machine.power_cut()
        return disk.read("stored.bin")

    try:
        direct = stored_after_login()
        assert "Connection" not in served.connections()
        for name, value in [("RedirectAddress", SERVING), ("RedirectPort", "3260"), ("RedirectReason", "Temporary")]:
            peers.run(*redirecting.admin(f"--op update --mode target --tid 1 --name {name} --value {value}"))
        with peers.capture(SYNS) as wire:
            redirected = stored_after_login()
        # Distinct in the order first seen, as a SYN sent again names its address again.
        destinations = list(dict.fromkeys(re.search(r" > ([\d.]+)\.3260:", line)[1] for line in wire.lines()))
        assert destinations == [TARGET, SERVING], wire.lines()
        assert "Connection" in served.connections()
        assert redirected == direct
    finally:
        redirecting.stop()
        served.stop()
