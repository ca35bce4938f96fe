/* The C string and memory functions, for libc++'s headers and for OpenSSL. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif
void* memchr(const void* buffer, int value, size_t length);
int memcmp(const void* first, const void* second, size_t length);
void* memcpy(void* destination, const void* source, size_t length);
void* memmove(void* destination, const void* source, size_t length);
void* memset(void* buffer, int value, size_t length);
size_t strlen(const char* text);
int strcmp(const char* first, const char* second);
int strncmp(const char* first, const char* second, size_t length);
char* strdup(const char* text);
char* strcpy(char* destination, const char* source);
char* strncpy(char* destination, const char* source, size_t length);
char* strcat(char* destination, const char* source);
char* strchr(const char* text, int character);
char* strrchr(const char* text, int character);
char* strstr(const char* text, const char* part);
size_t strspn(const char* text, const char* accepted);
size_t strcspn(const char* text, const char* rejected);
char* strpbrk(const char* text, const char* accepted);
char* strerror(int error);
#ifdef __cplusplus
}
#endif
