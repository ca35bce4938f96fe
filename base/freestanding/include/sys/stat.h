/* File status for OpenSSL's file store, which finds no files here: stat always fails. */
#pragma once

#include <sys/types.h>

#define S_IFMT 0170000
#define S_IFDIR 0040000
#define S_IFREG 0100000

struct stat {
  unsigned int st_mode;
  off_t st_size;
};

#ifdef __cplusplus
extern "C" {
#endif
int stat(const char* path, struct stat* status);
#ifdef __cplusplus
}
#endif
