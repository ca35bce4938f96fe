// The C functions that OpenSSL calls in the firmware, on runtime.h and the pool. There are no files, no environment
// and no locale: a file never opens, every variable is unset, and characters are classified as ASCII.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>

#include <limits>

#include "base/crypto/runtime/runtime.h"

namespace lumvo::inline base::crypto {
namespace {

// The pool entry of OpenSSL's random generator, which asks the platform for its seed when it starts.
struct RandomPool;
extern "C" {
size_t ossl_rand_pool_bytes_needed(RandomPool* pool, unsigned int entropy_factor);
unsigned char* ossl_rand_pool_add_begin(RandomPool* pool, size_t length);
int ossl_rand_pool_add_end(RandomPool* pool, size_t length, size_t entropy);
size_t ossl_rand_pool_entropy_available(RandomPool* pool);
int ossl_rand_pool_add(RandomPool* pool, const unsigned char* buffer, size_t length, size_t entropy);
}

// What a byte of timer noise is worth: a bit of entropy in each, since the jitter comes from one clock read by another.
constexpr unsigned kBitsForEachBitOfEntropy = 8;
constexpr size_t kBitsPerByte = 8;

// One value for each call, so that two generators started in the same second differ.
constinit uint64_t nonce_counter = 0;

constinit tm broken_down_time{};

}  // namespace

extern "C" {

int errno = 0;

void* malloc(size_t size) { return AllocateBlock(size); }
void free(void* pointer) { FreeBlock(pointer); }
void* realloc(void* pointer, size_t size) { return ResizeBlock(pointer, size); }

void abort() { __builtin_trap(); }

int atoi(const char* text) { return DecimalValue(text); }

unsigned long strtoul(const char* text, char** end, int base) {
  const ParsedInteger number = ParseInteger(text, base);
  if (end != nullptr) *end = const_cast<char*>(number.end);
  return static_cast<unsigned long>(number.Unsigned(std::numeric_limits<unsigned long>::max()));
}

long strtol(const char* text, char** end, int base) {
  const ParsedInteger number = ParseInteger(text, base);
  if (end != nullptr) *end = const_cast<char*>(number.end);
  return static_cast<long>(number.Signed(std::numeric_limits<long>::min(), std::numeric_limits<long>::max()));
}

char* getenv(const char*) { return nullptr; }

void qsort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*)) {
  Ignore(SortElements(base, count, size, compare));
}

int isdigit(int character) { return character >= '0' && character <= '9'; }
int isspace(int character) { return IsCSpace(character); }
int tolower(int character) { return character >= 'A' && character <= 'Z' ? character - 'A' + 'a' : character; }

int strcmp(const char* first, const char* second) {
  while (*first != '\0' && *first == *second) ++first, ++second;
  return static_cast<signed char>(*first) - static_cast<signed char>(*second);
}

int strncmp(const char* first, const char* second, size_t length) {
  for (; length > 0; --length, ++first, ++second) {
    if (*first != *second || *first == '\0') {
      return static_cast<unsigned char>(*first) - static_cast<unsigned char>(*second);
    }
  }
  return 0;
}

char* strcpy(char* destination, const char* source) {
  Ignore(CopyText(destination, source));
  return destination;
}

char* strncpy(char* destination, const char* source, size_t length) {
  size_t index = 0;
  for (; index < length && source[index] != '\0'; ++index) destination[index] = source[index];
  for (; index < length; ++index) destination[index] = '\0';
  return destination;
}

char* strcat(char* destination, const char* source) {
  Ignore(CopyText(destination + strlen(destination), source));
  return destination;
}

char* strchr(const char* text, int character) {
  for (;; ++text) {
    if (*text == static_cast<char>(character)) return const_cast<char*>(text);
    if (*text == '\0') return nullptr;
  }
}

char* strrchr(const char* text, int character) {
  const char* found = nullptr;
  for (;; ++text) {
    if (*text == static_cast<char>(character)) found = text;
    if (*text == '\0') return const_cast<char*>(found);
  }
}

char* strstr(const char* text, const char* part) {
  const size_t length = strlen(part);
  for (; *text != '\0' || length == 0; ++text) {
    if (strncmp(text, part, length) == 0) return const_cast<char*>(text);
  }
  return nullptr;
}

size_t strspn(const char* text, const char* accepted) {
  size_t length = 0;
  while (text[length] != '\0' && strchr(accepted, text[length]) != nullptr) ++length;
  return length;
}

size_t strcspn(const char* text, const char* rejected) {
  size_t length = 0;
  while (text[length] != '\0' && strchr(rejected, text[length]) == nullptr) ++length;
  return length;
}

char* strpbrk(const char* text, const char* accepted) {
  text += strcspn(text, accepted);
  return *text != '\0' ? const_cast<char*>(text) : nullptr;
}

char* strdup(const char* text) {
  const size_t size = strlen(text) + 1;
  void* copy = AllocateBlock(size);
  if (copy != nullptr) MemoryMove(MutableBytesAt(copy, size), BytesAt(text, size));
  return static_cast<char*>(copy);
}

char* strerror(int) { return const_cast<char*>("error"); }

// Only the decimal conversions %d and %u and the count %n, which is all that OpenSSL asks for of text it reads.
int sscanf(const char* text, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int converted = 0;
  const char* cursor = text;
  for (; *format != '\0'; ++format) {
    if (*format != '%') {
      if (*cursor != *format) break;
      ++cursor;
      continue;
    }
    ++format;
    if (*format == 'n') {
      *va_arg(arguments, int*) = static_cast<int>(cursor - text);
      continue;
    }
    if (*format != 'd' && *format != 'u') break;
    char* end = nullptr;
    const long value = strtol(cursor, &end, 10);
    if (end == cursor || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) break;
    *va_arg(arguments, int*) = static_cast<int>(value);
    cursor = end;
    ++converted;
  }
  va_end(arguments);
  return converted == 0 && *text == '\0' ? EOF : converted;
}

int fclose(FILE*) { return EOF; }
size_t fread(void*, size_t, size_t, FILE*) { return 0; }
size_t fwrite(const void*, size_t, size_t, FILE*) { return 0; }
void setbuf(FILE*, char*) {}
int stat(const char*, struct stat*) { return -1; }

time_t time(time_t* result) {
  const time_t now = SecondsNow();
  if (result != nullptr) *result = now;
  return now;
}

int gettimeofday(timeval* now, void*) {
  *now = timeval{.tv_sec = SecondsNow(), .tv_usec = 0};
  return 0;
}

tm* gmtime(const time_t* seconds) {
  const CalendarTime moment = CalendarTimeOf(*seconds);
  constexpr int64_t kTmYearBase = 1900;
  if (moment.year - kTmYearBase > std::numeric_limits<int>::max()) return nullptr;
  broken_down_time = tm{
      .tm_sec = static_cast<int>(moment.second),
      .tm_min = static_cast<int>(moment.minute),
      .tm_hour = static_cast<int>(moment.hour),
      .tm_mday = static_cast<int>(moment.day),
      .tm_mon = static_cast<int>(moment.month) - 1,
      .tm_year = static_cast<int>(moment.year - kTmYearBase),
      .tm_wday = static_cast<int>(moment.weekday),
      .tm_yday = static_cast<int>(moment.day_of_year),
      .tm_isdst = 0,
  };
  return &broken_down_time;
}

// OpenSSL's seeding without an operating system: the timer's noise for entropy, the clock and a count for nonces.
int ossl_rand_pool_init() { return 1; }
void ossl_rand_pool_cleanup() {}
void ossl_rand_pool_keep_random_devices_open(int) {}

size_t ossl_pool_acquire_entropy(RandomPool* pool) {
  const size_t needed = ossl_rand_pool_bytes_needed(pool, kBitsForEachBitOfEntropy);
  if (needed > 0) {
    unsigned char* buffer = ossl_rand_pool_add_begin(pool, needed);
    if (buffer == nullptr || !TimerEntropySource(MutableBytesAt(buffer, needed))) return 0;
    if (ossl_rand_pool_add_end(pool, needed, needed * kBitsPerByte / kBitsForEachBitOfEntropy) == 0) return 0;
  }
  return ossl_rand_pool_entropy_available(pool);
}

int ossl_pool_add_nonce_data(RandomPool* pool) {
  const struct {
    int64_t seconds;
    uint64_t count;
  } nonce{SecondsNow(), ++nonce_counter};
  return ossl_rand_pool_add(pool, reinterpret_cast<const unsigned char*>(&nonce), sizeof(nonce), 0);
}

}  // extern "C"

}  // namespace lumvo::inline base::crypto
