// The pci command over a fake root bridge.
#include "tests/hosted/shell/commands/debug/memory/fake_root_bridge.h"
#include "tests/support/shell/running_shell.h"

namespace lumvo::tests {
namespace {

// Capability IDs as PCI assigns them. Only kExpress leads to a register breakdown in these tests;
// the other two serve as links that a search for it has to step over.
constexpr uint8_t kExpress = 0x10;
constexpr uint8_t kMsiX = 0x11;
constexpr uint8_t kMsi = 0x05;

// Each search starts one character past the last match, so overlapping matches count separately:
// "aa" occurs twice in "aaa".
size_t Count(std::string_view text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A PCI Express capability at the offset, of the port type, and with the slot bit where asked.
FunctionSpace& Express(FunctionSpace& space, uint8_t offset, uint8_t next, unsigned type, bool slot = false) {
  // The capability register follows the ID and next bytes: version 2 in bits 3:0, the port type in
  // bits 7:4 and the slot bit at 8. A root port (type 4) with a slot gives 0x0142; an endpoint
  // (type 0) gives 0x0002.
  return space.Capability(offset, kExpress, next).Set16(offset + 2U, static_cast<uint16_t>(2 | type << 4 | slot << 8));
}

// An NVMe endpoint behind the root port, with MSI-X, and AER and a serial number in the extended space.
FunctionSpace Endpoint() {
  FunctionSpace space(0x1B36, 0x0010, 0x010802);
  // MSI-X comes first in the list, so Express is found only by following the link from 0x40 to
  // 0x60.
  space.Capability(0x40, kMsiX, 0x60);
  // Offsets count from 0x60: +4 device capabilities, +8 device control, +0xC link capabilities,
  // +0x12 link status. The fields are encoded: payload size 1 means 128 << 1 = 256 bytes, read
  // request size 2 in bits 14:12 means 128 << 2 = 512 bytes, speed 3 means 8.0 GT/s and width 4
  // means x4. ExplainsAnEndpointAndItsExtendedCapabilities expects these decoded texts, so change
  // both together.
  Express(space, 0x60, 0, 0)
      .Set32(0x64, 1 | 1 << 5 | 2 << 6 | 7 << 9 | 1 << 28)
      .Set16(0x68, 1 << 5 | 2 << 12)
      .Set32(0x6C, 3 | 4 << 4 | 3 << 10 | 0x07 << 24)
      .Set16(0x72, 3 | 4 << 4);
  // ID 1 is Advanced Error Reporting, and its next pointer 0x148 leads to the serial number. With
  // version 1 the header is 0x14810001, which the dump shows as the bytes 01 00 81 14.
  space.ExtendedCapability(0x100, 1, 0x148).Set32(0x104, 0x00100000);
  // The low half of the serial number comes first, so the two registers read together as
  // 0x0123456789ABCDEF. The command prints it without the leading zero.
  space.ExtendedCapability(0x148, 3, 0).Set32(0x14C, 0x89ABCDEF).Set32(0x150, 0x01234567);
  return space;
}

FunctionSpace RootPort(bool slot) {
  FunctionSpace space(0x8086, 0x2940, 0x060400, 0x01);
  // Register 0x54 is the slot capabilities (0x40 + 0x14): attention button, power limit 0x19 and
  // slot number 5. Register 0x60 is the root status: requester 0x0100 with the PME status bit.
  // Both are filled in whatever the slot argument says, so a port without a slot still holds slot
  // values that must not be explained.
  Express(space, 0x40, 0, 4, slot).Set32(0x54, 1 | 0x19 << 7 | 5u << 19).Set32(0x60, 0x0100 | 1 << 16);
  return space;
}

struct PciMachine {
  PciMachine() {
    bridge.Add(0, 0, 0, FunctionSpace(0x8086, 0x29C0, 0x060000));
    // Header type 0x80 marks a multi-function device. Without that bit function 1, added next,
    // would stay hidden like the one on device 3.
    bridge.Add(0, 1, 0, FunctionSpace(0x8086, 0x2918, 0x060100, 0x80));
    bridge.Add(0, 1, 1, FunctionSpace(0x8086, 0x2920, 0x01018A));
    bridge.Add(0, 2, 1, FunctionSpace(0x1111, 0x2222, 0x030000));  // Hidden: function 0 is absent.
    bridge.Add(0, 3, 0, FunctionSpace(0x1AF4, 0x1000, 0x020000));
    bridge.Add(0, 3, 1, FunctionSpace(0x3333, 0x4444, 0x020000));  // Hidden: a single-function device.
    bridge.Add(0, 0x1C, 0, RootPort(true));
    bridge.Add(1, 0, 0, Endpoint());
  }

  // Declared before the bridge, so the shell exists when the bridge is made and is destroyed after
  // it.
  RunningShell shell;
  FakeRootBridge bridge;
};

TEST(Pci, ListsThePresentFunctionsOfEachBus) {
  PciMachine machine;
  machine.bridge.Add(2, 0, 0, FunctionSpace(0x5555, 0x6666, 0x020000));  // Beyond the bridge's buses.
  // The expected text has no entry for 00:02.1, 00:03.1 or bus 2. The class code splits into base
  // class, subclass and interface: 0x01018A prints as mass storage, IDE and interface 8A.
  machine.shell.Check({{"pci",
                        "   Seg  Bus  Dev  Func\n"
                        "   ---  ---  ---  ----\n"
                        "    00   00   00    00 ==> Bridge Device - Host/PCI bridge\n"
                        "             Vendor 8086 Device 29C0 Prog Interface 0\n"
                        "    00   00   01    00 ==> Bridge Device - PCI/ISA bridge\n"
                        "             Vendor 8086 Device 2918 Prog Interface 0\n"
                        "    00   00   01    01 ==> Mass Storage Controller - IDE controller\n"
                        "             Vendor 8086 Device 2920 Prog Interface 8A\n"
                        "    00   00   03    00 ==> Network Controller - Ethernet controller\n"
                        "             Vendor 1AF4 Device 1000 Prog Interface 0\n"
                        "    00   00   1C    00 ==> Bridge Device - PCI/PCI bridge\n"
                        "             Vendor 8086 Device 2940 Prog Interface 0\n"
                        "    00   01   00    00 ==> Mass Storage Controller - Non-volatile memory subsystem\n"
                        "             Vendor 1B36 Device 0010 Prog Interface 2\n",
                        SHELL_SUCCESS}});
}

TEST(Pci, RefusesWhatItCannotShow) {
  PciMachine machine;
  // Numbers are read as hexadecimal, so device 20 is 32, one past the highest device 1F, and
  // function 8 is one past 7. A bus alone is too little, because the device has no default, while
  // the function may be left out. The last two cases are well formed but name a bus and a segment
  // that no bridge covers.
  machine.shell.Check({
      {"pci 0", "pci: Too few arguments.\n", SHELL_INVALID_PARAMETER},
      {"pci 0 0 0 0", "pci: Too many arguments.\n", SHELL_INVALID_PARAMETER},
      {"pci 0 0 -s", "pci: Missing argument for flag - '-s'\n", SHELL_INVALID_PARAMETER},
      {"pci 0 0 -x", "pci: Unknown flag - '-x'\n", SHELL_INVALID_PARAMETER},
      {"pci 0 zz", "pci: Invalid parameter - 'zz'. Must be hexadecimal.\n", SHELL_INVALID_PARAMETER},
      {"pci 0 20", "pci: Invalid argument - '20'\n", SHELL_INVALID_PARAMETER},
      {"pci 0 0 8", "pci: Invalid argument - '8'\n", SHELL_INVALID_PARAMETER},
      {"pci 2 0", "pci: Cannot find protocol interface for segment 0, bus 2.\n", SHELL_NOT_FOUND},
      {"pci 0 0 -s 1", "pci: Cannot find protocol interface for segment 1, bus 0.\n", SHELL_NOT_FOUND},
  });
}

TEST(Pci, NeedsARootBridge) {
  RunningShell shell;
  shell.Check({{"pci", "pci: Protocol - PciRootBridgeIo not found.\n", SHELL_NOT_FOUND}});
}

TEST(Pci, DumpsAndExplainsTheHeaderOfAFunctionWithoutExpress) {
  PciMachine machine;
  const std::string dump = machine.shell.Run("pci 0 1 1 -i");
  // The address in brackets packs bus 00, device 01, function 01 and register 00 into 0000010100.
  // The dump shows memory order, so vendor 8086 appears as 86 80.
  EXPECT_TRUE(
      dump.starts_with("  PCI Segment 00 Bus 00 Device 01 Func 01 [EFI 0000010100]\n"
                       "  00000000: 86 80 20 29 00 00 00 00-00 8A 01 01 00 00 00 00  *.. )............*\n"))
      << dump;
  // The blank line separates the 64 header bytes from the rest of the configuration space, which
  // starts at 0x40.
  EXPECT_TRUE(dump.contains("\n\n  00000040: 00 00")) << dump;
  EXPECT_TRUE(dump.contains("Vendor ID(0): 8086     Device ID(2): 2920\n")) << dump;
  EXPECT_TRUE(dump.contains("Header Type(0E):    00, Single function, PCI device\n")) << dump;
  // Interface 8A is 1000 1010 in binary: bit 7 gives "Master", bit 1 "PI-primary" and bit 3
  // "PI-secondary".
  EXPECT_TRUE(dump.ends_with("Class: Mass Storage Controller - IDE controller - Master, PI-primary, PI-secondary\n"))
      << dump;
  // Without an Express capability there is neither a register breakdown nor a dump of the space
  // from 0x100 on.
  EXPECT_FALSE(dump.contains("Pci Express")) << dump;
  EXPECT_FALSE(dump.contains("extended configuration space")) << dump;
}

TEST(Pci, ExplainsABridgeAndItsSlot) {
  PciMachine machine;
  const std::string with_slot = machine.shell.Run("pci 0 1c -i");
  EXPECT_TRUE(with_slot.contains("Header Type(0E):    01, Single function, P2P bridge\n")) << with_slot;
  EXPECT_TRUE(with_slot.contains("Class: Bridge Device - PCI/PCI bridge - \n")) << with_slot;
  EXPECT_TRUE(with_slot.contains("  Device/PortType(7:4):                     Root Port of PCI Express Root Complex\n"))
      << with_slot;
  EXPECT_TRUE(with_slot.contains("  Slot Implemented(8):                      1\n")) << with_slot;
  EXPECT_TRUE(with_slot.contains("  Slot Power Limit Value(14:7):             0x19\n")) << with_slot;
  EXPECT_TRUE(with_slot.contains("  Physical Slot Number(31:19):              5\n")) << with_slot;
  EXPECT_TRUE(with_slot.contains("  PME Requester ID(15:0):                   0x0100\n")) << with_slot;
  EXPECT_TRUE(with_slot.contains("  PME Status(16):                           1\n")) << with_slot;

  // This takes the place of the port added by PciMachine. Only the slot bit differs, so a change
  // in the output can come from nothing else.
  machine.bridge.Add(0, 0x1C, 0, RootPort(false));
  const std::string without_slot = machine.shell.Run("pci 0 1c -i");
  // The raw register line stays, and only its breakdown into fields depends on the slot bit. The
  // root fields depend on the port type, so they remain.
  EXPECT_TRUE(without_slot.contains("Slot Capabilities(14):")) << without_slot;
  EXPECT_FALSE(without_slot.contains("Physical Slot Number")) << without_slot;
  EXPECT_TRUE(without_slot.contains("PME Requester ID")) << without_slot;

  // Interface 1 instead of 0 is what adds "Subtractive decode"; with 0 the text after the last
  // dash is empty.
  machine.bridge.Add(0, 0x1E, 0, FunctionSpace(0x8086, 0x244E, 0x060401, 0x01));
  EXPECT_TRUE(
      machine.shell.Run("pci 0 1e -i").ends_with("Class: Bridge Device - PCI/PCI bridge - Subtractive decode\n"));
}

TEST(Pci, ExplainsAnEndpointAndItsExtendedCapabilities) {
  PciMachine machine;
  const std::string explained = machine.shell.Run("pci 1 0 0 -i");
  EXPECT_TRUE(
      explained.contains("\nStart dumping PCIex extended configuration space (0x100 - 0xFFF).\n\n"
                         "  00000100: 01 00 81 14 00 00 10 00-00 00 00 00 00 00 00 00  *................*\n"))
      << explained;
  // The registers that Endpoint leaves at zero matter too: bit 3 of the link control being clear
  // reads as a 64 byte completion boundary, and the root status still gets its raw line.
  for (const char* line :
       {"\nPci Express device capability structure:\nCapID( 0):          10"
        "            NextCap Ptr( 1):    00\n",
        "Cap Register( 2):             0002\n", "Root Status(20):              00000000\n",
        "  Max_Payload_Size Supported(2:0):          256 bytes\n",
        "  Extended Tag Field Supported(5):          8-bit Tag field supported\n",
        "  Endpoint L0s Acceptable Latency(8:6):     Maximum of 256 ns\n",
        "  Endpoint L1 Acceptable Latency(11:9):     No limit\n", "  Function Level Reset Capability(28):      1\n",
        "  Max_Read_Request_Size(14:12):             512 bytes\n",
        "  Maximum Link Speed(3:0):                  8.0 GT/s\n", "  Maximum Link Width(9:4):                  x4\n",
        "  ASPM Support(11:10):                      L0s and L1 Supported\n",
        "  Port Number(31:24):                       0x07\n", "  Read Completion Boundary (RCB)(3):        64 byte\n",
        "  Advanced Error Reporting\n    UncorrectableErrorStatus       00100000\n",
        "    TlpPrefixLog4                  00000000\n    00000100: 01 00 81 14",
        "  Serial Number\n    SerialNumber                    123456789ABCDEF\n"
        "    00000148: 03 00 01 00 EF CD AB 89-67 45 23 01              *........gE#.*\n"}) {
    EXPECT_TRUE(explained.contains(line)) << line << "\n---\n" << explained;
  }
  // An endpoint has no link disable, slot or root fields, but all fifteen register lines.
  for (const char* absent : {"Link Disable", "Slot Implemented", "Attention Button", "PME Requester"})
    EXPECT_FALSE(explained.contains(absent)) << absent;
  // The fake's data holds no percent sign, so one here would point to a formatting directive that
  // was left unexpanded.
  EXPECT_EQ(Count(explained, "%"), 0U);

  // The argument of -ec is an extended capability ID; 3 selects the serial number and leaves out
  // ID 1, the error reporting.
  const std::string serial_only = machine.shell.Run("pci 1 0 -i -ec 3");
  EXPECT_TRUE(serial_only.contains("  Serial Number\n")) << serial_only;
  EXPECT_FALSE(serial_only.contains("Advanced Error Reporting")) << serial_only;
  EXPECT_FALSE(machine.shell.Run("pci 1 0").contains("Pci Express device capability"));
}

TEST(Pci, StaysInsideCapabilitiesThatLoopOrRunOff) {
  PciMachine machine;
  FunctionSpace looping(0x1234, 0x0001, 0xFF0000);
  // 0x40 and 0x50 point at each other and neither is Express, so a search that ended only on a
  // match or a zero link would never return.
  looping.Capability(0x40, kMsi, 0x50).Capability(0x50, kMsiX, 0x40);
  machine.bridge.Add(0, 4, 0, looping);
  machine.shell.Check({{"pci 0 4 -i", {}, SHELL_SUCCESS}});

  FunctionSpace hostile(0x1234, 0x0002, 0xFF0000);
  // The capability links to itself and has only the 8 bytes up to 0xFF. The device capabilities at
  // +4 just fit, while the device control at +8 would lie at 0x100, outside the list's 256 bytes.
  // Type 3 has no name.
  Express(hostile, 0xF8, 0xF8, 3);
  // The length sits in bits 31:20, so 0xFFF bytes from 0x100 would end at 0x10FF, beyond the
  // 0x1000 bytes of the space.
  hostile.ExtendedCapability(0x100, 11, 0x200).Set32(0x104, 0xFFF00000);  // Its length runs past the space.
  // The table size field holds the count less one: 0x7FF means 2048 entries of two bytes, 4096
  // bytes in all.
  hostile.ExtendedCapability(0x200, 23, 0x300).Set16(0x206, 0x7FF);       // So does its table.
  hostile.ExtendedCapability(0x300, 0x30, 0x100);                         // Back to the start.
  machine.bridge.Add(0, 5, 0, hostile);
  const std::string explained = machine.shell.Run("pci 0 5 -i");
  EXPECT_EQ(machine.shell.LastError(), SHELL_SUCCESS);
  EXPECT_TRUE(explained.contains("  Device/PortType(7:4):                     Unknonw Type\n")) << explained;
  EXPECT_TRUE(explained.contains("Device Capabilities( 4):")) << explained;
  EXPECT_FALSE(explained.contains("Device Control(")) << explained;
  // One heading for each of the three capabilities shows that the link back to 0x100 ends the walk
  // instead of starting a second round.
  EXPECT_EQ(Count(explained, "  VendorSpecific\n"), 1U) << explained;
  EXPECT_EQ(Count(explained, "  TPH\n"), 1U) << explained;
  EXPECT_EQ(Count(explained, "Unknown PCIe extended capability ID (0030h).  No interpretation available.\n"), 1U);
  // The last row of the space is still dumped, so an excessive length is cut at 0xFFF and not
  // dropped altogether.
  EXPECT_TRUE(explained.contains("\n    00000FF0: ")) << explained;
}

}  // namespace
}  // namespace lumvo::tests
