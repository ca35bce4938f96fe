"""The assembly around the exception handlers, which only the real processor can run."""

import re


def test_code_goes_on_after_an_exception_with_its_registers(start_machine):
    machine = start_machine(flash="omit ProcessorSetupPeim\npeim ExceptionReturnPeim needs=PermanentMemory")
    machine.wait_for("X64 Exception Type - 03(#BP - Breakpoint)")
    machine.wait_for("RAX  - 0000000000000028, RCX - 0000000000000001, RDX - 0000000000000002")
    machine.wait_for("returned with 41 1 2 3 4, carry 1")
    machine.wait_for("ExceptionData - 0000000000001238")
    machine.wait_for("error code 1238")
    machine.wait_for("X64 Exception Type - 06(#UD - Invalid Opcode)")
    address = machine.wait_for(re.compile(r"RIP  - (\w{16})"))[1]
    machine.wait_for("RAX  - 0000000000000071")
    assert machine.read_memory(int(address, 16), 2) == b"\x0f\x0b"
