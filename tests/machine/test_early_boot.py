"""From the reset vector to the DXE core."""

import re

import pytest

GIB = 1 << 30
MP_SERVICES = "EE16160A-E8BE-47A6-820A-C6900DB0250A"
WINDOW_OPTION = "opt/lumvo/X-PciMmio64Mb"
STACK_OPTION = "opt/lumvo/PcdSetNxForStack"


def output_of(machine):
    assert machine.wait_for_exit() == 1
    return machine.transcript


def hand_off(start_machine, **arguments):
    """The PCDs by their numbers, and the bytes of RAM in the memory map."""
    machine = start_machine(flash="driver HandOffDriver", **arguments)
    ram = int(machine.wait_for(re.compile(r"ram = (\w+)\n"))[1], 16)
    return {int(token): int(value, 16) for token, value in re.findall(r"pcd (\d+) = (\w+)", machine.before)}, ram


@pytest.mark.parametrize("arguments, expected", [
    ({}, {19: 0x29C0, 1: 1, 20: 0x6000, 21: 0xA000, 22: 0x80000000, 23: 0x60000000, 25: 128 * GIB, 6: 0}),
    ({"board": "pc", "processors": "2,maxcpus=4"}, {19: 0x1237, 15: 2, 16: 4}),
    ({"fw_cfg": {WINDOW_OPTION: "262144"}}, {25: 256 * GIB}),
    ({"fw_cfg": {WINDOW_OPTION: "131071"}}, {25: 128 * GIB}),
    ({"fw_cfg": {WINDOW_OPTION: "262144x", STACK_OPTION: "perhaps"}}, {25: 128 * GIB, 6: 0}),
])
def test_a_driver_reads_what_bring_up_decided(start_machine, arguments, expected):
    pcds, _ = hand_off(start_machine, **arguments)
    assert {token: pcds[token] for token in expected} == expected


@pytest.mark.parametrize("board, processor", [("q35", "qemu64"), ("pc", "max")])
def test_all_ram_is_in_the_memory_map_and_mapped(start_machine, board, processor):
    legacy_hole = 0x100000 - 0xA0000
    _, ram = hand_off(start_machine, board=board, memory="6G", options=["-cpu", processor])
    assert ram == 6 * GIB - legacy_hole


@pytest.mark.parametrize("option, outcome", [("no", "the stack can be executed"), ("yes", "I:1 R:0 U:0 W:0 P:1")])
def test_the_host_can_forbid_code_on_the_stack(start_machine, option, outcome):
    start_machine(flash="driver HandOffDriver", fw_cfg={STACK_OPTION: option}).wait_for(outcome)


def start_as_if_woken(start_machine, **arguments):
    machine = start_machine(paused=True, **arguments)
    for port, value in (0x70, 0x0F), (0x71, 0xFE):
        machine.monitor(f"o /b {port:#x} {value:#x}")
    machine.qmp("cont")
    return machine


def test_a_resume_does_not_unpack_the_dxe_volume(start_machine):
    machine = start_as_if_woken(start_machine, flash="peim TracePeim needs=PermanentMemory")
    machine.wait_for("module ")
    assert machine.read_memory(0x900000, 64) == bytes(64)


def test_a_resume_that_the_host_denies_is_a_normal_boot(start_machine):
    denial = ["-global", "ICH9-LPC.disable_s3=1"]
    start_as_if_woken(start_machine, flash="driver HandOffDriver", options=denial).wait_for("pcd 1 = 0\n")


def test_microvm_reaches_the_dxe_loader_with_the_hosts_device_tree(start_machine):
    output = output_of(start_machine(flash="peim EndOfPeiPeim", board="microvm,isa-serial=on,rtc=on", rom=True))
    built_in_tree_size = 72
    assert "host bridge: FFF1\n" in output
    assert int(re.search(r"device tree: D00DFEED, (\d+) bytes", output)[1]) > built_in_tree_size


def test_an_exception_is_dumped(start_machine):
    machine = start_machine(flash=f"peim InvalidOpcodePeim needs={MP_SERVICES}")
    machine.wait_for("!!!! X64 Exception Type - 06(#UD - Invalid Opcode)  CPU Apic ID - 00000000 !!!!\nRIP  - ")
    address = int(machine.wait_for(re.compile(r"(\w{16}), CS  - 0000000000000038"))[1], 16)
    machine.wait_for("R12 - 0123456789ABCDEF")
    machine.wait_for("!!!! Find image based on IP")
    assert machine.read_memory(address, 2) == b"\x0f\x0b"


def test_reading_a_page_hole_faults(start_machine):
    machine = start_machine(flash="peim PageHolePeim first")
    machine.wait_for("read 1FFF000\nread 2001000\n!!!! X64 Exception Type - 0E(#PF - Page-Fault)")
    machine.wait_for("CR2 - 0000000002000000")


def test_modules_run_in_their_order_and_survive_the_move_to_permanent_memory(start_machine):
    names = "".join(f"guid {name} 0000000{name}-0000-0000-0000-000000000000\n" for name in "ABCDEF")
    machine = start_machine(flash=names + """
        omit   MachineBringUpPeim
        peim   TracePeim file=D needs=C
        peim   TracePeim file=B
        peim   TracePeim file=F needs=F
        peim   TracePeim file=A needs=F first
        peim   ShadowPeim first
        peim   MachineBringUpPeim first
        volume Inner needs=B
        peim   TracePeim file=C in=Inner
        peim   TracePeim file=E needs=D,PermanentMemory in=Inner
        peim   EndOfPeiPeim
    """)
    assert output_of(machine).splitlines() == [
        "module A",
        "shadow in place: Success",
        "shadow copied: Already started",
        "module B",
        "module C",
        "module D",
        "module E",
        "reset code's PPI: 820000, 0 words overwritten",
        "host bridge: 29C0",
    ]
