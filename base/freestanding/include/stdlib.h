/* Allocation, numbers and sorting, over the pool, and what libc++ names of stdlib.h. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
struct ldiv_t {
  long quot, rem;
};
struct lldiv_t {
  long long quot, rem;
};
#endif

#ifdef __cplusplus
extern "C" {
#endif
void* malloc(size_t size);
void* realloc(void* pointer, size_t size);
void free(void* pointer);
void abort(void);
int atoi(const char* text);
unsigned long strtoul(const char* text, char** end, int base);
long strtol(const char* text, char** end, int base);
char* getenv(const char* name);
void qsort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*));
#ifdef __cplusplus
ldiv_t ldiv(long dividend, long divisor);
lldiv_t lldiv(long long dividend, long long divisor);
#endif
#ifdef __cplusplus
}
#endif
