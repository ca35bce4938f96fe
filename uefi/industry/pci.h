// PCI: the registers of a function's configuration space.
#pragma once

#include "uefi/types.h"

// Names byte offsets, bit masks and identifying values for reading and programming a PCI
// function's configuration registers. The header type decides which layout applies past the common
// registers. The bus, device and function maxima are the highest valid numbers, so a scan includes
// them, whereas the BAR maxima are counts.
inline constexpr uint8_t PCI_MAX_BUS = 255;
inline constexpr uint8_t PCI_MAX_DEVICE = 31;
inline constexpr uint8_t PCI_MAX_FUNC = 7;
inline constexpr uint8_t PCI_MAX_BAR = 6;  // How many an endpoint has.
inline constexpr uint8_t PCI_BRIDGE_MAX_BAR = 2;
inline constexpr uint32_t PCI_MAX_CONFIG_OFFSET = 0x100;  // The size of the space.
inline constexpr uint32_t PCI_EXP_MAX_CONFIG_OFFSET = 0x1000;

inline constexpr uint16_t PCI_VENDOR_ID_OFFSET = 0x00;
inline constexpr uint16_t PCI_DEVICE_ID_OFFSET = 0x02;
inline constexpr uint16_t PCI_COMMAND_OFFSET = 0x04;
inline constexpr uint16_t PCI_PRIMARY_STATUS_OFFSET = 0x06;
inline constexpr uint16_t PCI_REVISION_ID_OFFSET = 0x08;
// Three bytes at an odd offset: a 32-bit read at 0x08 returns the revision in the low byte and the
// class code in the upper three.
inline constexpr uint16_t PCI_CLASSCODE_OFFSET = 0x09;  // Interface, subclass, base class.
inline constexpr uint16_t PCI_HEADER_TYPE_OFFSET = 0x0E;
// BAR n is at 0x10 + 4 * n. A bridge has only two because its bus numbers start at 0x18.
inline constexpr uint16_t PCI_BASE_ADDRESSREG_OFFSET = 0x10;
inline constexpr uint16_t PCI_SUBSYSTEM_ID_OFFSET = 0x2E;
inline constexpr uint16_t PCI_EXPANSION_ROM_BASE = 0x30;
// Meaningful only when PCI_STATUS_CAPABILITY is set in the status register.
inline constexpr uint16_t PCI_CAPABILITY_POINTER_OFFSET = 0x34;
inline constexpr uint16_t PCI_INT_LINE_OFFSET = 0x3C;
inline constexpr uint16_t PCI_INT_PIN_OFFSET = 0x3D;

// A bridge's own registers. Each window's limit follows its base.
inline constexpr uint16_t PCI_BRIDGE_PRIMARY_BUS_OFFSET = 0x18;
inline constexpr uint16_t PCI_BRIDGE_SECONDARY_BUS_OFFSET = 0x19;
inline constexpr uint16_t PCI_BRIDGE_SUBORDINATE_BUS_OFFSET = 0x1A;
inline constexpr uint16_t PCI_BRIDGE_IO_BASE_OFFSET = 0x1C;
inline constexpr uint16_t PCI_BRIDGE_MEMORY_BASE_OFFSET = 0x20;
inline constexpr uint16_t PCI_BRIDGE_PREFETCHABLE_BASE_OFFSET = 0x24;
inline constexpr uint16_t PCI_BRIDGE_PREFETCHABLE_BASE_UPPER_OFFSET = 0x28;
inline constexpr uint16_t PCI_BRIDGE_PREFETCHABLE_LIMIT_UPPER_OFFSET = 0x2C;
inline constexpr uint16_t PCI_BRIDGE_ROM_BASE = 0x38;

// Reads that no function answers return all ones, hence this value.
inline constexpr uint16_t PCI_VENDOR_ID_NONE = 0xFFFF;

inline constexpr uint16_t PCI_COMMAND_IO_SPACE = 0x1;
inline constexpr uint16_t PCI_COMMAND_MEMORY_SPACE = 0x2;
inline constexpr uint16_t PCI_COMMAND_BUS_MASTER = 0x4;
inline constexpr uint16_t PCI_STATUS_CAPABILITY = 0x10;

inline constexpr uint8_t PCI_HEADER_TYPE_DEVICE = 0x00;
inline constexpr uint8_t PCI_HEADER_TYPE_BRIDGE = 0x01;
inline constexpr uint8_t PCI_HEADER_TYPE_CARDBUS = 0x02;
// A flag on top of the layout type, to be masked off before comparing: 0x81 is a multi-function
// bridge.
inline constexpr uint8_t PCI_HEADER_TYPE_MULTI_FUNCTION = 0x80;

// Test this bit first, since the two below apply to memory BARs only. A 64-bit BAR also takes the
// next slot for its upper half.
inline constexpr uint32_t PCI_BAR_IO = 0x1;
inline constexpr uint32_t PCI_BAR_MEMORY_64 = 0x4;
inline constexpr uint32_t PCI_BAR_PREFETCHABLE = 0x8;
inline constexpr uint32_t PCI_BAR_IO_FLAGS = 0x3;
inline constexpr uint32_t PCI_BAR_MEMORY_FLAGS = 0xF;
inline constexpr uint32_t PCI_ROM_ADDRESS_MASK = 0xFFFFF800;

inline constexpr uint8_t PCI_CAPABILITY_ID_VENDOR = 0x09;
inline constexpr uint8_t PCI_CAPABILITY_ID_EXPRESS = 0x10;

// A subclass has meaning only under its base class: 0x03 is USB under serial, but display as a
// base class.
inline constexpr uint8_t PCI_CLASS_DISPLAY = 0x03;
inline constexpr uint8_t PCI_CLASS_DISPLAY_VGA = 0x00;
inline constexpr uint8_t PCI_CLASS_BRIDGE = 0x06;
inline constexpr uint8_t PCI_CLASS_BRIDGE_ISA = 0x01;
inline constexpr uint8_t PCI_CLASS_SERIAL = 0x0C;
inline constexpr uint8_t PCI_CLASS_SERIAL_USB = 0x03;
