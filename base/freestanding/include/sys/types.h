/* The few system types that OpenSSL's headers name. */
#pragma once

#include <stddef.h>

typedef long long ssize_t;
typedef long long off_t;
typedef int pid_t;
