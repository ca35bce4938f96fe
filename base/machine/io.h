// Ports and memory-mapped registers. In a TDX guest each access is a request to the host, and if that fails, one
// for a port halts the processor and one for a register is made directly.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>

namespace lumvo::inline base {

// A width is in bytes.
uint32_t ReadPort(uint16_t port, size_t width);
void WritePort(uint16_t port, size_t width, uint32_t value);
uint64_t ReadMmio(uint64_t address, size_t width);
void WriteMmio(uint64_t address, size_t width, uint64_t value);

inline uint8_t ReadPort8(uint16_t port) { return static_cast<uint8_t>(ReadPort(port, sizeof(uint8_t))); }
inline uint16_t ReadPort16(uint16_t port) { return static_cast<uint16_t>(ReadPort(port, sizeof(uint16_t))); }
inline uint32_t ReadPort32(uint16_t port) { return ReadPort(port, sizeof(uint32_t)); }
inline void WritePort8(uint16_t port, uint8_t value) { WritePort(port, sizeof(value), value); }
inline void WritePort16(uint16_t port, uint16_t value) { WritePort(port, sizeof(value), value); }
inline void WritePort32(uint16_t port, uint32_t value) { WritePort(port, sizeof(value), value); }
inline void SetPortBits8(uint16_t port, uint8_t bits) { WritePort8(port, ReadPort8(port) | bits); }

template <std::unsigned_integral T>
T ReadMmio(uint64_t address) {
  return static_cast<T>(ReadMmio(address, sizeof(T)));
}

// The width is always said: WriteMmio<uint32_t>(address, 1).
template <std::unsigned_integral T>
void WriteMmio(uint64_t address, std::type_identity_t<T> value) {
  WriteMmio(address, sizeof(T), value);
}

// Many elements through one port.
void ReadPortBytes(uint16_t port, std::span<uint8_t> elements);
void ReadPortWords(uint16_t port, std::span<uint16_t> elements);
void ReadPortDwords(uint16_t port, std::span<uint32_t> elements);
void WritePortBytes(uint16_t port, std::span<const uint8_t> elements);
void WritePortWords(uint16_t port, std::span<const uint16_t> elements);
void WritePortDwords(uint16_t port, std::span<const uint32_t> elements);

// Under SEV without SEV-ES the host cannot read the guest's memory to emulate a string instruction.
bool NeedsUnrolledPortStrings();

}  // namespace lumvo::inline base
