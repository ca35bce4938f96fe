"""Block I/O over iSCSI against tgt in a namespace, against the same moves on a local virtio disk of the same size:
reading the whole 64 MiB and writing 16 MiB, and from choosing the boot option to GRUB's first line on the LUN and on
the local disk. The options before the LUN's (the card's HTTP boot among them, whose DHCP tries take a minute) fail
first, so both machines are timed from the line that says the option before GRUB's did not boot; the local machine
gets a disk without a loader ahead of GRUB's for that. The login's time, from the initiator's first SYN to the target's
login response that moves to the full feature phase, is read from a capture of that boot's wire."""

import os
import re
import shutil
import struct
import sys
import tempfile
import time
from pathlib import Path

from bench.report import report
from tests.machine.disks import Disk
from tests.machine.flash import image
from tests.machine.linux import grub_files
from tests.machine.network import PeerNetwork
from tests.machine.qemu import Machine
from tests.machine.test_iscsi import TARGET, Target, attempt, settings, volume_on
from tests.machine.test_shell import run, to_prompt

DISK_MIB = 64
WRITE_MIB = 16
PORTAL_PORT = 3260


def transfer_seconds(machine, command):
    """The seconds between the timer's marks, after a first run that warms any cache up to the same state."""
    machine.type(f"blocktimer.efi {command}\r")
    machine.wait_for("@begin")
    started = time.perf_counter()
    status = machine.wait_for(re.compile(r"@end (\w+)"))[1]
    elapsed = time.perf_counter() - started
    assert status == "Success", f"blocktimer {command}: {status}"
    return elapsed


def measure(machine):
    to_prompt(machine)
    tools = volume_on(machine, "/Pci(0x4,0x0)/")
    machine.type(f"{tools}:\r")
    machine.wait_for(f"{tools}:\\> ")
    return {"read": transfer_seconds(machine, f"read {DISK_MIB}"),
            "write": transfer_seconds(machine, f"write {WRITE_MIB}")}


CHOSEN_OR_GRUB = re.compile(r"did not boot|GRUB is here")


def chosen_to_grub(machine):
    """Seconds from the boot manager's moving on to GRUB's option, when the option before it did not boot, to GRUB's
    first line."""
    chosen = None
    while machine.wait_for(CHOSEN_OR_GRUB)[0] != "GRUB is here":
        chosen = time.perf_counter()
    assert chosen is not None, "no option failed before GRUB's"
    return time.perf_counter() - chosen


def reset_to_grub(machine):
    machine.type("reset\r")
    return chosen_to_grub(machine)


IPV4, TCP = 0x0800, 6
SYN, ACK = 0x02, 0x10
BASIC_HEADER = 48
LOGIN_RESPONSE = 0x23
# A login response ends the login with its transit bit set and the full feature phase as its next stage.
TRANSIT, NEXT_STAGE, FULL_FEATURE_PHASE = 0x80, 0x03, 3


def tcp_segments(frames):
    """(seconds, source port, destination port, flags, sequence number, payload) of each IPv4 TCP segment."""
    for frame in frames:
        packet = frame.payload
        if frame.ether_type != IPV4 or len(packet) < 20 or packet[9] != TCP:
            continue
        segment = packet[(packet[0] & 0x0F) * 4:int.from_bytes(packet[2:4], "big")]
        source, destination, sequence = struct.unpack_from(">HHI", segment)
        yield frame.seconds, source, destination, segment[13], sequence, segment[(segment[12] >> 4) * 4:]


def login_seconds(frames):
    """From the initiator's first SYN to the portal to the segment that brings the login response ending the login,
    the target's side of that connection read PDU by PDU."""
    segments = list(tcp_segments(frames))
    connect, initiator = next((seconds, source) for seconds, source, destination, flags, _, _ in segments
                              if destination == PORTAL_PORT and flags & (SYN | ACK) == SYN)
    stream, expected, pdu = b"", None, 0
    for seconds, source, destination, flags, sequence, data in segments:
        if (source, destination) != (PORTAL_PORT, initiator):
            continue
        if flags & SYN:
            expected = sequence + 1
            continue
        if expected is None:
            continue
        # Bytes seen before are left out; what comes after a gap waits for the segment that fills it.
        skip = (expected - sequence) % (1 << 32)
        if skip > len(data):
            continue
        stream += data[skip:]
        expected = (expected + len(data) - skip) % (1 << 32)
        while len(stream) - pdu >= BASIC_HEADER:
            header = stream[pdu:pdu + BASIC_HEADER]
            stages = header[1]
            if header[0] & 0x3F == LOGIN_RESPONSE and stages & TRANSIT and stages & NEXT_STAGE == FULL_FEATURE_PHASE:
                return seconds - connect
            # The additional header segments count in words; the data segment is padded to one.
            pdu += BASIC_HEADER + header[4] * 4 + (int.from_bytes(header[5:8], "big") + 3) // 4 * 4
    raise AssertionError("no login response moved to the full feature phase")


def machine_folder(folder, name):
    (folder / name).mkdir()
    return folder / name


def main(folder):
    tool_disk = {"blocktimer.efi": image("BlockTimer")}
    local = Machine(machine_folder(folder, "local"), disks=[Disk(folder / "tools.img", tool_disk),
                                             Disk(folder / "local.img", size_mib=DISK_MIB)])
    try:
        local_times = measure(local)
    finally:
        local.power_cut()
    grub_local = Machine(machine_folder(folder, "grub"), disks=[Disk(folder / "no-loader.img", {"vars.bin": b""}),
                                                                Disk(folder / "grub.img", grub_files(),
                                                                     size_mib=DISK_MIB)])
    try:
        grub_local.wait_for("GRUB is here")
        started = time.perf_counter()
        grub_local_seconds = reset_to_grub_after_linux(grub_local, started)
    finally:
        grub_local.power_cut()

    with PeerNetwork(folder) as peers:
        peers.add_address(f"{TARGET}/24")
        served = Target(peers, Disk(folder / "lun.img", size_mib=DISK_MIB).path)
        try:
            remote = Machine(machine_folder(folder, "remote"),
                             disks=[Disk(folder / "remote.img", tool_disk | {"vars.bin": settings(attempt())})],
                             options=peers.card_options(), descriptors=[peers.tap])
            try:
                to_prompt(remote)
                run(remote, "dmpstore -all -l vars.bin")
                remote.type("reset\r")
                remote_times = measure(remote)
            finally:
                remote.power_cut()
        finally:
            served.stop()
    # A namespace of its own, so that no tgtd of the first serves the second.
    with PeerNetwork(folder) as peers:
        peers.add_address(f"{TARGET}/24")
        served = Target(peers, Disk(folder / "grub-lun.img", grub_files(), size_mib=DISK_MIB).path)
        try:
            booting = Machine(machine_folder(folder, "booting"),
                              disks=[Disk(folder / "boot-vars.img", {"vars.bin": settings(attempt())})],
                              options=peers.card_options(), descriptors=[peers.tap])
            try:
                to_prompt(booting)
                run(booting, "dmpstore -all -l vars.bin")
                with peers.capture(f"tcp port {PORTAL_PORT}") as wire:
                    grub_lun_seconds = reset_to_grub(booting)
            finally:
                booting.power_cut()
        finally:
            served.stop()

    report(f"reading {DISK_MIB} MiB over iSCSI ({remote_times['read']:.2f} s) over a local disk "
           f"({local_times['read']:.2f} s)", remote_times["read"] / local_times["read"], at_most=3)
    report(f"writing {WRITE_MIB} MiB over iSCSI ({remote_times['write']:.2f} s) over a local disk "
           f"({local_times['write']:.2f} s)", remote_times["write"] / local_times["write"], at_most=4)
    report(f"choosing the option to GRUB on the LUN ({grub_lun_seconds:.2f} s) over a local disk "
           f"({grub_local_seconds:.2f} s)",
           grub_lun_seconds / grub_local_seconds, at_most=3)
    print(f"  {'the login, from connect to the full feature phase':68} {login_seconds(wire.frames) * 1000:8.2f} ms",
          flush=True)


def reset_to_grub_after_linux(machine, _):
    """GRUB boots Linux, which resets the machine; the second boot to GRUB's line is the one timed."""
    machine.wait_for("linux# ")
    machine.type("reboot -f\n")
    return chosen_to_grub(machine)


if __name__ == "__main__":
    if os.geteuid() != 0 or shutil.which("tgtd") is None:
        print("  skipped: needs root and tgt")
        sys.exit(0)
    with tempfile.TemporaryDirectory() as scratch:
        main(Path(scratch))
