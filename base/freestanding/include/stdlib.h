// What libc++'s own stdlib.h names. Nothing calls these, and nothing defines them.
#pragma once

#include <stddef.h>

struct ldiv_t {
  long quot, rem;
};
struct lldiv_t {
  long long quot, rem;
};

extern "C" {
ldiv_t ldiv(long dividend, long divisor);
lldiv_t lldiv(long long dividend, long long divisor);
}
