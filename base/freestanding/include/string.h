// The C string functions that libc++'s headers name.
#pragma once

#include <stddef.h>

extern "C" {
void* memchr(const void* buffer, int value, size_t length);
int memcmp(const void* first, const void* second, size_t length);
void* memcpy(void* destination, const void* source, size_t length);
void* memmove(void* destination, const void* source, size_t length);
void* memset(void* buffer, int value, size_t length);
size_t strlen(const char* text);
}
