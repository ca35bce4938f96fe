/* The time of day as OpenSSL's headers name it; its seconds come from time(). */
#pragma once

#include <time.h>

struct timeval {
  long long tv_sec;
  long tv_usec;
};

#ifdef __cplusplus
extern "C" {
#endif
int gettimeofday(struct timeval* now, void* zone);
#ifdef __cplusplus
}
#endif
