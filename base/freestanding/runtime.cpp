// The routines that the compiler expects to find in every program.
#include <string.h>

#include "base/memory/string_instructions.h"

extern "C" {

void* memmove(void* destination, const void* source, size_t length) {
  lumvo::MemoryCopyCore(destination, source, length);
  return destination;
}

void* memcpy(void* destination, const void* source, size_t length) { return memmove(destination, source, length); }

void* memset(void* buffer, int value, size_t length) {
  lumvo::MemoryFillCore(buffer, static_cast<uint8_t>(value), length);
  return buffer;
}

int memcmp(const void* first, const void* second, size_t length) {
  return lumvo::MemoryCompareCore(first, second, length);
}

void* memchr(const void* buffer, int value, size_t length) {
  for (const auto* byte = static_cast<const uint8_t*>(buffer); length > 0; ++byte, --length) {
    if (*byte == static_cast<uint8_t>(value)) return const_cast<uint8_t*>(byte);
  }
  return nullptr;
}

size_t strlen(const char* text) {
  size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

void __cxa_pure_virtual() { __builtin_trap(); }  // NOLINT(bugprone-reserved-identifier)
}

// A virtual destructor names these, but objects live in a Box and no code says `delete`.
void operator delete(void*) noexcept { __builtin_trap(); }
void operator delete(void*, size_t) noexcept { __builtin_trap(); }
