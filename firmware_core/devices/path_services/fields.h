// The kinds of argument in a node's text form. Each can print itself from the node's bytes and parse itself into them.
#pragma once

#include "base/print/text_builder.h"

namespace lumvo::firmware_core::devices::path_services {

struct Field;

// The node has at least its fixed size. A parse is EFI_INVALID_PARAMETER for bad text; the kinds that make up a node's
// tail append to it.
struct Codec {
  void (*print)(const Field& field, Bytes node, TextBuilder& text);
  Result<void> (*parse)(const Field& field, Text text, Buffer& node);
};

struct Field {
  const Codec* codec = nullptr;
  uint8_t offset = 0;
  uint8_t size = 0;             // 0 for all that is left of the node.
  bool in_display = true;       // The display form leaves the others out.
  const char* names = nullptr;  // For a choice: its names from 0 up, with commas between them.
  uint16_t mask = 0;            // For a choice that shares its bytes with others.
};

// Numbers. Each reads decimal, or hexadecimal after "0x". A choice prints a value that has no name in decimal.
extern const Codec kHex;
extern const Codec kDecimal;
extern const Codec kChoice;
extern const Codec kEisaId;  // "PNP0A03".

extern const Codec kGuid;
extern const Codec kHexBytes;          // Two digits a byte, in memory order.
extern const Codec kBigEndianHex;      // The same after "0x".
extern const Codec kDashedIdentifier;  // "00-11-22-...", the last byte first.
extern const Codec kIpAddress;         // Of the family that its size says.

// These four need to see more of their node: the interface type, the signature type, the family, the other texts.
extern const Codec kMacAddress;
extern const Codec kPartitionSignature;
extern const Codec kAddressList;
extern const Codec kAcpiTexts;

// Tails. As a node's last field, these and the two lists above take all remaining arguments.
extern const Codec kAsciiTail;
extern const Codec kTerminatedAsciiTail;
extern const Codec kQuotedWideTail;
extern const Codec kHexList;  // Of 32-bit numbers.

}  // namespace lumvo::firmware_core::devices::path_services
