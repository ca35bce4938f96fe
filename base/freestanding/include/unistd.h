/* Nothing of the POSIX calls exists here; OpenSSL only includes this header. */
#pragma once

#include <sys/types.h>
