/* What libc++ and OpenSSL name of stdio.h in a firmware without files: none ever opens, and sscanf reads numbers. */
#pragma once

#include <stdarg.h>
#include <stddef.h>

#define EOF (-1)

typedef struct LumvoNoFile FILE;

#ifdef __cplusplus
extern "C" {
#endif
int remove(const char* path);
int sscanf(const char* text, const char* format, ...);
/* Only libssl names it, for a key log that the TLS driver never asks for; that driver gives it. */
int sprintf(char* text, const char* format, ...);
int fclose(FILE* file);
size_t fread(void* buffer, size_t size, size_t count, FILE* file);
size_t fwrite(const void* buffer, size_t size, size_t count, FILE* file);
void setbuf(FILE* file, char* buffer);
#ifdef __cplusplus
}
#endif
