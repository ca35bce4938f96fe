/* The BSD string header, which OpenSSL includes; what it would find there it brings itself. */
#pragma once

#include <string.h>
