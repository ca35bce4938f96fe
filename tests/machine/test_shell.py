"""The shell on the real machine: its serial line, its stack, and the programs that it starts."""

import random
import re
import struct

import pytest

from tests.machine import debian
from tests.machine.disks import tool
from tests.machine.flash import image
from tests.machine.linux import COMMAND_LINE, Linux, kernel_files
from tests.machine.probe import Probe

PROMPT = "FS0:\\> "


@pytest.fixture
def start_shell(start_machine, make_disk):
    """Gives a machine at the prompt of its first volume, and that disk."""

    def start(files, options=(), **machine_options):
        disk = make_disk(files, size_mib=64)
        machine = start_machine(disks=[disk], options=options, **machine_options)
        to_prompt(machine)
        return machine, disk

    return start


def to_prompt(machine):
    """From a start of the machine to the prompt of its first volume."""
    machine.wait_for("to skip startup.nsh")
    machine.press("Esc")
    machine.wait_for("Shell> ")
    run(machine, "fs0:")


def run(machine, line):
    machine.type(line + "\r")
    machine.wait_for("\n")
    machine.wait_for(PROMPT)
    return machine.before


def test_pasted_commands_lose_no_key_and_redirect_to_the_disk(start_shell):
    machine, disk = start_shell({})
    machine.type("".join(f"echo {number} >>a log\r" for number in range(150)) + "echo hi > u.txt\rreset -s\r")
    assert machine.wait_for_exit() == 0
    assert disk.read("log").decode().split() == [str(number) for number in range(150)]
    assert disk.read("u.txt") == bytes.fromhex("FF FE 68 00 69 00 0D 00 0A 00")


def test_an_endless_script_can_be_broken(start_shell):
    machine, _ = start_shell({"endless.nsh": ":again\n@echo tick\n@goto again\n"})
    machine.type("endless\r")
    machine.wait_for("tick\ntick\n")
    machine.press("Ctrl-C")
    machine.wait_for(PROMPT)
    assert run(machine, "echo alive") == "alive\n"


def test_programs_use_the_shell_at_the_deepest_nesting(start_shell):
    machine, _ = start_shell({"t.efi": image("ShellClient"), "deep.nsh": "@deep\n@t %0 >v out\n", "piped.nsh": "@echo | piped\n"})
    assert run(machine, 't a"b c"d x^ y') == "[ab cd][x y]file services in the root shell\n"
    assert run(machine, 't -x "t again"').endswith("[again]file services in the nested shell\n")
    assert run(machine, "deep") == "Script Error Status: Out of Resources (line number 1)\n"
    assert "Out of Resources" in run(machine, "piped")
    assert run(machine, "echo %out%") == "[FS0:\\deep.NSH]file services in the root shell\n"


def test_grub_returns_and_the_kernel_gets_its_arguments(start_shell):
    machine, _ = start_shell(kernel_files() | {"grub.efi": debian.GRUB})
    machine.type("grub\r")
    machine.wait_for("grub>")
    machine.type("exit\r")
    machine.wait_for(PROMPT)
    assert run(machine, "echo alive") == "alive\n"

    machine.type(f"vmlinuz initrd=initrd {COMMAND_LINE} from=prompt\r")
    assert re.search(r"initrd=initrd .* from=prompt$", Linux(machine).run("cat /proc/cmdline"))


SCRIPT = r"""@echo -off
mkdir work\deep
for %n run (1 3)
  echo line %n > work\deep\f%n.txt
endfor
mkdir copy
cp -r work copy
if exist copy\work\deep\f3.txt then
  echo copied
else
  echo lost
endif
ls -sfo copy\work\deep\*.txt > list.txt
parse list.txt FileInfo 2
"""


def test_a_script_works_on_the_disk_and_bcfg_adds_what_boot_selection_lists(start_shell):
    machine, disk = start_shell({"t.nsh": SCRIPT, "probe.efi": image("BootProbe")})
    names = "".join(f"FS0:\\copy\\work\\deep\\f{number}.txt\n" for number in (1, 2, 3))
    assert run(machine, "t") == "- [ok]\ncopied\n" + names
    assert disk.read("copy/work/deep/f2.txt") == "\ufeffline 2\r\n".encode("utf-16-le")
    assert disk.read("work/deep/f3.txt") == "\ufeffline 3\r\n".encode("utf-16-le")
    volume = disk.path.with_suffix(".volume")
    volume.write_bytes(disk.path.read_bytes()[disk.offset:-disk.offset])
    tool("fsck.fat", "-n", volume)

    assert re.fullmatch(r"Target = ([0-9a-f]{4})\.\nbcfg: Add Boot\1 as 0\n", run(machine, r'bcfg boot add 0 fs0:\probe.efi "Probe"'))
    machine.type("reset\r")
    probe = Probe(machine)
    assert probe.current == "Probe"
    assert probe.order[0] == "Probe"


@pytest.mark.parametrize("board, entry_point", [("q35", "32"), ("q35", "64"), ("pc", "32")])
def test_smbiosview_shows_the_system_information_that_qemu_was_given(start_shell, board, entry_point):
    machine, _ = start_shell({}, board=board, options=["-machine", f"smbios-entry-point-type={entry_point}", "-smbios",
                                                       "type=1,manufacturer=Lumvo Test,product=Viewer,serial=SN-1234"])
    shown = run(machine, "smbiosview -t 1")
    # The table has the one entry point that QEMU's records are written for.
    titles = {"32": "SMBIOS Entry Point Structure:\n", "64": "SMBIOS 3.0 (64-bit) Entry Point Structure:\n"}
    assert [title for title in titles.values() if title in shown] == [titles[entry_point]]
    for field in ("Manufacturer: Lumvo Test\n", "ProductName: Viewer\n", "SerialNumber: SN-1234\n"):
        assert shown.count(field) == 1
    assert shown.endswith("=========================================================\n")


def pci_functions(buses):
    """(bus, device, function, vendor, device ID) of every function that QEMU's query-pci gives, bridges followed."""
    for bus in buses:
        for function in bus["devices"]:
            yield function["bus"], function["slot"], function["function"], function["id"]["vendor"], function["id"]["device"]
            if "pci_bridge" in function:
                yield from pci_functions([function["pci_bridge"]])


def test_pci_lists_and_explains_the_functions_and_memmap_sums_up(start_shell):
    machine, _ = start_shell({}, options=["-device", "pcie-root-port,id=root,chassis=1,slot=1,addr=8"])
    listing = run(machine, "pci")
    shown = re.findall(r"    00   (\w\w)   (\w\w)    (\w\w) ==> .*\n +Vendor (\w{4}) Device (\w{4}) ", listing)
    assert {tuple(int(number, 16) for number in row) for row in shown} == set(pci_functions(machine.qmp("query-pci")))

    host = run(machine, "pci 00 00 00 -i")
    assert "Vendor ID(0): 8086     Device ID(2): 29C0\n" in host
    assert "Class: Bridge Device - Host/PCI bridge - \n" in host

    port = run(machine, "pci 0 8 -i")
    assert "Start dumping PCIex extended configuration space (0x100 - 0xFFF)." in port
    assert "  Device/PortType(7:4):                     Root Port of PCI Express Root" in port  # Wrapped.
    assert "PME Requester ID(15:0)" in port
    assert "  Advanced Error Reporting\n" in port

    total = re.search(r"Total Memory: +([\d,]+) MB \(([\d,]+) Bytes\)\n$", run(machine, "memmap"))
    assert total and 400 <= int(total[1].replace(",", "")) <= 512


def option_rom(driver, compressed=False):
    """A PCI expansion ROM whose one image is an EFI boot-service driver, as its file or compressed."""
    image_offset = 0x40
    size = -(-(image_offset + len(driver)) // 512) * 512
    rom = bytearray(size)
    struct.pack_into("<HHIHHH", rom, 0, 0xAA55, size // 512, 0x0EF1, 11, 0x8664, int(compressed))
    struct.pack_into("<HH", rom, 22, image_offset, 0x1C)
    struct.pack_into("<4sHHHHB3sHHBB", rom, 0x1C, b"PCIR", 0x1AF4, 0x1000, 0, 0x18, 0, b"\0\0\x02", size // 512, 0, 3, 0x80)
    rom[image_offset:image_offset + len(driver)] = driver
    return bytes(rom)


def manual_examples(machine, command):
    """The command lines of the examples on a command's manual page."""
    lines = run(machine, f"help {command} -section EXAMPLES").splitlines()
    return [line[4:] for line in lines if line.startswith("    ")]


def succeeds(machine, line):
    output = run(machine, line)
    assert run(machine, "echo %lasterror%") == "0x0\n", f"{line}:\n{output}"
    return output


def test_the_manual_examples_that_need_a_real_machine_work(start_shell):
    machine, _ = start_shell({"notes.txt": "notes\r\n", "startup.nsh": "echo hi\r\n",
                              "rom.bin": option_rom(image("TestBusDriver").read_bytes()),
                              "roms/marker.rom": option_rom(image("PhaseMarker").read_bytes())})
    handle = re.match(r"(\w+)\(", run(machine, "sermode"))[1]
    for command in ("dmem", "mm", "pci", "smbiosview", "sermode", "loadpcirom"):
        for line in manual_examples(machine, command):
            output = succeeds(machine, line.replace("2F", handle) if command == "sermode" else line)
            assert f"{command}: " not in output, f"{line}:\n{output}"
    assert run(machine, "buses") == "Empty Test Bus\nFull Test Bus\n"
    assert "@QEMU, reset, PEI and the DXE core\n" in machine.transcript

    titles = {"edit notes.txt": "notes.txt", "edit": "NewFile0.txt", "hexedit startup.nsh": "startup.nsh",
              "hexedit -d blk0 0 2": "blk0", "hexedit -m 0x7000 0x100": "Offset 7000 | Size 100"}
    assert set(manual_examples(machine, "edit") + manual_examples(machine, "hexedit")) == set(titles)
    for line, title in titles.items():
        machine.type(line + "\r")
        machine.wait_for_screen(title)
        machine.type("\x11")  # Ctrl-Q
        machine.wait_for(PROMPT)
        assert run(machine, "echo %lasterror%") == "0x0\n", line


def hex_dump(text):
    """The bytes of the lines of a hex dump, "  00000000: 86 80 ... *...*"."""
    rows = re.findall(r"^ *[0-9A-F]{8}: ((?:[0-9A-F]{2}[ -]){1,16})", text, re.MULTILINE)
    return bytes.fromhex("".join(rows).replace("-", " "))


def test_the_serial_line_changes_rate_and_mode_and_dblk_and_memmap_show_the_machine(start_machine, make_disk):
    disk = make_disk({}, size_mib=64)
    with open(disk.path, "r+b") as file:  # The boot code area, which the partition table leaves alone.
        file.write(bytes(range(256)) + bytes(range(184)))
    machine = start_machine(disks=[disk], memory="3G")
    to_prompt(machine)

    handle = re.match(r"(\w+)\(", run(machine, "sermode"))[1]
    assert run(machine, f"sermode {handle} 9600 E 7 2") == f"Mode set on handle {handle} successfully.\n"
    assert re.fullmatch(rf"{handle}\(\w{{8}}\) - \(9600, E, 7, 2\)\n", run(machine, f"sermode {handle}"))
    assert "Uart(9600,7,E,2)" in run(machine, "dh -p SerialIo")  # The terminal follows the port.
    assert run(machine, "echo alive") == "alive\n"
    assert run(machine, f"sermode {handle} 115200 N 8 1") == f"Mode set on handle {handle} successfully.\n"

    modes = re.findall(r"  Col +(\d+) Row +(\d+)  (.)\n", run(machine, "mode"))
    assert modes[0] == ("80", "25", "*") and ("100", "31", " ") in modes
    assert run(machine, "mode 100 31") == ""
    assert ("100", "31", "*") in re.findall(r"  Col +(\d+) Row +(\d+)  (.)\n", run(machine, "mode"))
    assert run(machine, "mode 81 25") == "mode: No matching mode found to set\n"
    assert run(machine, "mode 80 25") == ""

    assert hex_dump(run(machine, "dblk blk0")) == disk.path.read_bytes()[:512]

    assert run(machine, "mm 1000000 12345678 -w 4") == ""
    assert hex_dump(run(machine, "dmem 1000000 4")) == machine.read_memory(0x1000000, 4) == bytes.fromhex("78563412")
    machine.type("mm 1000000 -w 2\r")
    machine.wait_for(" > ")
    machine.type("abcd")
    machine.wait_for("abcd")
    machine.press("Ctrl-C")
    machine.wait_for(PROMPT)
    assert run(machine, "echo %lasterror%") == "0x15\n"  # Aborted, and the half-typed value is not written.
    assert machine.read_memory(0x1000000, 4) == bytes.fromhex("78563412")

    # All of the memory but the legacy hole below 1 MiB, which is no RAM.
    total = re.search(r"Total Memory: +([\d,]+) MB \(([\d,]+) Bytes\)\n$", run(machine, "memmap"))
    assert int(total[2].replace(",", "")) == (3 << 30) - 0x60000


def test_mode_switches_the_text_modes_of_a_screen(start_shell):
    machine, _ = start_shell({}, options=["-device", "VGA,romfile=,addr=1"])
    modes = re.findall(r"  Col +(\d+) Row +(\d+)  (.)\n", run(machine, "mode"))
    assert modes == [("80", "25", "*"), ("100", "31", " "), ("128", "40", " ")]
    run(machine, "mode 100 31")
    run(machine, "cls")
    picture = machine.screenshot()
    # The prompt is in the top left cell of a 100 by 31 grid of 8 by 16 cells in the middle of the screen.
    left, top = (picture.width - 100 * 8) // 2, (picture.height - 31 * 16) // 2
    assert (255, 255, 85) in [picture.pixel(left + x, top + y) for y in range(16) for x in range(8)]
    assert {picture.pixel(x, y) for y in range(top) for x in range(0, picture.width, 4)} == {(0, 0, 0)}


VENDOR = "1AD3B4A2-33C1-4E5F-8B9A-0C1D2E3F4A5B"


def test_dmpstore_saves_deletes_and_restores_a_variable_across_resets_as_linux_sees_it(start_shell):
    machine, _ = start_shell(kernel_files())
    run(machine, f"setvar Kept -guid {VENDOR} -nv -rt =0x1234 =Sab")
    shown = run(machine, f"dmpstore Kept -guid {VENDOR}")
    assert shown == (f"Variable NV+RT+BS '{VENDOR}:Kept' DataSize = 0x04\n"
                     "  00000000: 34 12 61 62                                      *4.ab*\n")
    succeeds(machine, f"dmpstore -guid {VENDOR} -s vars.bin")
    succeeds(machine, f"dmpstore Kept -guid {VENDOR} -d")

    machine.type("reset\r")
    to_prompt(machine)
    missing = run(machine, f"dmpstore Kept -guid {VENDOR}").replace("\n", "")  # Wrapped at 80 columns.
    assert missing == f"dmpstore: No matching variables found. Guid {VENDOR}, Name Kept"
    succeeds(machine, f"dmpstore -guid {VENDOR} -l vars.bin")
    machine.type("reset\r")
    to_prompt(machine)
    assert run(machine, f"dmpstore Kept -guid {VENDOR}") == shown

    machine.type(f"vmlinuz initrd=initrd {COMMAND_LINE}\r")
    linux = Linux(machine)
    assert linux.run(f"od -An -tx1 /sys/firmware/efi/efivars/Kept-{VENDOR.lower()}").split() == \
        ["07", "00", "00", "00", "34", "12", "61", "62"]


def lh5_archive(name, compressed, original):
    """One member, stored under a level 0 header with the bytes of a stream of the shell's compressor."""
    crc = 0
    for byte in original:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ (0xA001 if crc & 1 else 0)
    header = b"-lh5-" + struct.pack("<IIIBBB", len(compressed), len(original), 0x5A210000, 0x20, 0, len(name))
    header += name.encode() + struct.pack("<H", crc)
    return bytes([len(header), sum(header) & 0xFF]) + header + compressed + b"\0"


def test_files_come_back_from_eficompress_and_a_compressed_driver_loads_from_an_option_rom(start_shell, start_machine,
                                                                                          tmp_path):
    words = random.Random(3).choices(["firmware", "volume", "block", "the", "of", "a", "shell", "\r\n"], k=60_000)
    originals = {"text": "".join(words).encode(), "zeros": bytes(150_000), "random": random.Random(4).randbytes(120_000),
                 "driver": image("TestBusDriver").read_bytes()}
    # Longer files in the way of an output must not keep their tails.
    files = originals | {"random.out": bytes(300_000), "zeros.cmp": bytes(200_000)}
    machine, disk = start_shell(files)
    for name in originals:
        succeeds(machine, f"eficompress {name} {name}.cmp")
        succeeds(machine, f"efidecompress {name}.cmp {name}.out")
    machine.type("reset -s\r")
    assert machine.wait_for_exit() == 0

    for name, original in originals.items():
        assert disk.read(f"{name}.out") == original, name
        compressed = disk.read(f"{name}.cmp")
        assert struct.unpack_from("<II", compressed) == (len(compressed) - 8, len(original))
        (tmp_path / f"{name}.lzh").write_bytes(lh5_archive(name, compressed[8:], original))
        tool("lhasa", "xqw=" + str(tmp_path / "out"), tmp_path / f"{name}.lzh")
        assert (tmp_path / "out" / name).read_bytes() == original, name
    assert len(disk.read("text.cmp")) < len(originals["text"]) // 4 and len(disk.read("zeros.cmp")) < 100

    disk.write("bus.rom", option_rom(disk.read("driver.cmp"), compressed=True))
    machine = start_machine(disks=[disk])
    to_prompt(machine)
    assert run(machine, "loadpcirom bus.rom") == "Image 'bus.rom' load result: Success\n"
    assert run(machine, "buses") == "Empty Test Bus\nFull Test Bus\n"
