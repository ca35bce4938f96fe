// Views of raw bytes, and the routines that fill, compare and move them.
#pragma once

#include <bit>
#include <span>

#include "base/memory/string_instructions.h"
#include "base/result/result.h"

namespace lumvo::inline base {

using Bytes = std::span<const uint8_t>;
using MutableBytes = std::span<uint8_t>;

// A record whose bytes are all there is to it.
template <class T>
concept PlainData = std::is_trivially_copyable_v<T> && std::is_standard_layout_v<T>;

// Elements that lie side by side: a span, string view, array, Vector or String.
template <class T>
concept Contiguous = requires(T& elements) {
  std::data(elements);
  std::size(elements);
};

inline Bytes BytesAt(const void* start, size_t size) { return {static_cast<const uint8_t*>(start), size}; }
inline MutableBytes MutableBytesAt(void* start, size_t size) { return {static_cast<uint8_t*>(start), size}; }

// The bytes of a record, or of the elements of a view or container.
template <class T>
Bytes BytesOf(const T& value) {
  if constexpr (Contiguous<const T>) {
    return BytesAt(std::data(value), std::size(value) * sizeof(*std::data(value)));
  } else {
    static_assert(PlainData<T>);
    return BytesAt(&value, sizeof(value));
  }
}

template <class T>
MutableBytes MutableBytesOf(T&& value) {
  if constexpr (Contiguous<T>) {
    return MutableBytesAt(std::data(value), std::size(value) * sizeof(*std::data(value)));
  } else {
    static_assert(PlainData<std::remove_reference_t<T>>);
    return MutableBytesAt(&value, sizeof(value));
  }
}

// Memory is mapped one to one, so a physical address is a pointer.
template <class T = void>
T* PointerAt(uint64_t address) {
  return reinterpret_cast<T*>(address);
}
inline uint64_t AddressOf(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

inline void MemoryFill(MutableBytes bytes, uint8_t value) {
  if (!bytes.empty()) __builtin_memset(bytes.data(), value, bytes.size());
}

inline void MemoryZero(MutableBytes bytes) { MemoryFill(bytes, 0); }

// An odd last byte is left alone.
inline void MemoryFill16(MutableBytes bytes, uint16_t value) {
  MemoryFill16Core(bytes.data(), value, bytes.size() / sizeof(value));
}

// Copies all of the source to the start of the destination, which must have room for it. The two may overlap.
inline void MemoryMove(MutableBytes destination, Bytes source) {
  if (!source.empty()) __builtin_memmove(destination.first(source.size()).data(), source.data(), source.size());
}

// Compares all of the first with the start of the second: the difference of the first unequal bytes, or 0.
inline int MemoryCompare(Bytes first, Bytes second) {
  return MemoryCompareCore(first.data(), second.first(first.size()).data(), first.size());
}

inline bool BytesEqual(Bytes first, Bytes second) {
  return first.size() == second.size() &&
         (first.empty() || __builtin_memcmp(first.data(), second.data(), first.size()) == 0);
}

// Whether either range begins inside the other.
inline bool RegionsOverlap(Bytes first, Bytes second) {
  const uint64_t a = AddressOf(first.data());
  const uint64_t b = AddressOf(second.data());
  return b - a < first.size() || a - b < second.size();
}

// The size bytes at an offset, or the failure when they do not all lie inside.
template <class Byte>
constexpr Result<std::span<Byte>> Slice(std::span<Byte> bytes, uint64_t offset, uint64_t size,
                                        EFI_STATUS failure = EFI_INVALID_PARAMETER) {
  if (offset > bytes.size() || size > bytes.size() - offset) return failure;
  return bytes.subspan(offset, size);
}

// A record at any alignment. The caller has made sure that it lies inside; outside bytes go through a ByteReader.
template <PlainData T>
T Load(Bytes bytes, size_t offset = 0) {
  T value;
  __builtin_memcpy(&value, bytes.subspan(offset, sizeof(T)).data(), sizeof(T));
  return value;
}

template <PlainData T>
void Store(MutableBytes bytes, size_t offset, const T& value) {
  __builtin_memcpy(bytes.subspan(offset, sizeof(T)).data(), &value, sizeof(T));
}

// The size-query convention of the protocols: says how much room the data needs, and copies it if there is that much.
inline Result<void> CopyToCaller(Bytes data, size_t& size, void* buffer) {
  if (std::exchange(size, data.size()) < data.size()) return EFI_BUFFER_TOO_SMALL;
  if (buffer == nullptr && !data.empty()) return EFI_INVALID_PARAMETER;
  MemoryMove(MutableBytesAt(buffer, data.size()), data);
  return {};
}

constexpr uint32_t ReverseBytes32(uint32_t value) { return std::byteswap(value); }

}  // namespace lumvo::inline base
