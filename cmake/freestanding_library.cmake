# Makes the header-only half of libc++ usable without an operating system: its own configuration with the hosted
# features switched off, then its headers, then the few C headers that those ask for.
find_path(LIBCXX_HEADERS __config_site PATHS /usr/lib/llvm-19/include/c++/v1 NO_DEFAULT_PATH REQUIRED)

file(READ ${LIBCXX_HEADERS}/__config_site site)
foreach(feature THREADS MONOTONIC_CLOCK FILESYSTEM RANDOM_DEVICE LOCALIZATION WIDE_CHARACTERS TIME_ZONE_DATABASE)
  string(APPEND site "#define _LIBCPP_HAS_NO_${feature}\n")
endforeach()
string(APPEND site "#define _LIBCPP_DISABLE_VISIBILITY_ANNOTATIONS\n")
string(APPEND site "#define _LIBCPP_VERBOSE_ABORT(...) __builtin_trap()\n")
file(CONFIGURE OUTPUT libcxx/__config_site CONTENT "${site}" @ONLY)

include_directories(SYSTEM ${PROJECT_BINARY_DIR}/libcxx ${LIBCXX_HEADERS}
                    ${PROJECT_SOURCE_DIR}/base/freestanding/include)
