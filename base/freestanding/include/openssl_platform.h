/* What OpenSSL's UEFI configuration expects its environment to say before any of its headers: the standard's integer
 * names and the word size of its big numbers. Both OpenSSL and the code that calls it are compiled with this first. */
#pragma once

#include <stdint.h>

typedef __INT8_TYPE__ INT8;
typedef __UINT8_TYPE__ UINT8;
typedef __INT16_TYPE__ INT16;
typedef __UINT16_TYPE__ UINT16;
typedef __INT32_TYPE__ INT32;
typedef __UINT32_TYPE__ UINT32;
typedef __INT64_TYPE__ INT64;
typedef __UINT64_TYPE__ UINT64;
typedef __INTPTR_TYPE__ INTN;
typedef __UINTPTR_TYPE__ UINTN;
#define MAX_INTN __INTPTR_MAX__

/* Words of 64 bits in a target whose long has 32, with the compiler's 128-bit products. */
#define SIXTY_FOUR_BIT
