"""The machine half of the DXE core and of the runtime services, asked one letter at a time by tests/images/core_probe."""

import time

import pytest

from tests.machine.flash import EMPTY_VARIABLES


@pytest.fixture
def start_probe(start_machine):
    def start(**arguments):
        # The TPM's page stores what it found at the first boot, and the iSCSI initiator its empty attempts; the core
        # itself writes nothing unasked.
        machine = start_machine(flash="driver CoreProbe\nomit Tpm2Setup\nomit IscsiInitiator", **arguments)
        machine.wait_for("probe ready")
        return machine

    return start


def ask(machine, letter, answer):
    machine.type(letter)
    machine.wait_for(answer)


@pytest.mark.parametrize("board", ["q35", "pc"])
def test_timers_clock_exit_reset_and_power_off(start_probe, board):
    machine = start_probe(board=board)
    asked = time.monotonic()
    ask(machine, "t", "t: Success")
    assert time.monotonic() - asked >= 1, "a stall ended early"
    ask(machine, "x", "x: No Media")
    assert machine.variables.read_bytes() == EMPTY_VARIABLES.read_bytes()
    ask(machine, "c", "2104-2-29 13h")
    ask(machine, "r", "probe ready")
    ask(machine, "w", "probe ready")
    machine.type("p")
    assert machine.wait_for_exit() == 0


@pytest.mark.parametrize("processor, numbers", [("qemu64", "g: Not Found"), ("max", "g: Success")])
def test_deferred_calls_are_there_and_rdrand_gives_numbers_where_the_processor_has_it(start_probe, processor, numbers):
    machine = start_probe(options=["-cpu", processor])
    ask(machine, "d", "d: Success")
    ask(machine, "g", numbers)


def test_variables_outlive_the_power_and_garbage_counts_as_empty(start_probe, tmp_path):
    variables = tmp_path / "garbage.bin"
    variables.write_bytes(bytes(range(256)) * 512)
    for count in 1, 2:
        machine = start_probe(variables=variables)
        ask(machine, "v", f"count {count}\nv: Success")
        machine.power_cut()


def test_without_writable_flash_variables_live_in_ram(start_probe):
    machine = start_probe(rom=True)
    ask(machine, "v", "count 1\n")
    ask(machine, "v", "count 2\n")
    ask(machine, "r", "probe ready")
    ask(machine, "v", "count 1\n")


def test_an_exception_is_dumped(start_probe):
    machine = start_probe()
    ask(machine, "u", "!!!! X64 Exception Type - 06(#UD - Invalid Opcode)  CPU Apic ID - 00000000 !!!!")
    machine.wait_for("!!!! Find image based on IP")
