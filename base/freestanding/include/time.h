/* Calendar time for certificates' validity, from the runtime services' clock. */
#pragma once

#include <stddef.h>

typedef long long time_t;

struct tm {
  int tm_sec;
  int tm_min;
  int tm_hour;
  int tm_mday;
  int tm_mon;
  int tm_year;
  int tm_wday;
  int tm_yday;
  int tm_isdst;
};

#ifdef __cplusplus
extern "C" {
#endif
time_t time(time_t* result);
struct tm* gmtime(const time_t* seconds);
#ifdef __cplusplus
}
#endif
