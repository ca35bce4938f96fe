/* OpenSSL saves and restores errno around calls that set it; nothing here sets it. */
#pragma once

#define EINVAL 22
#define ERANGE 34

#ifdef __cplusplus
extern "C" {
#endif
extern int errno;
#ifdef __cplusplus
}
#endif
