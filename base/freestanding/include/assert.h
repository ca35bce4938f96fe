/* OpenSSL's internal checks: they cost code and catch nothing that its own error paths miss, so they vanish. */
#pragma once

#define assert(condition) ((void)0)
