// The one C function that libssl calls beyond those of base/crypto's runtime: sprintf, for a key log that this
// driver never turns on. OpenSSL's own bounded formatting does the work.
#include <openssl/bio.h>
#include <stdio.h>

#include <climits>

extern "C" int sprintf(char* text, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int written = BIO_vsnprintf(text, INT_MAX, format, arguments);
  va_end(arguments);
  return written;
}
