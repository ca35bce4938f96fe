# The compiler and linker options of each flavour (see CMakePresets.json).
if(NOT LUMVO_FLAVOUR)
  message(FATAL_ERROR "Configure through a preset: `make`, or `cmake --preset firmware`.")
endif()

set(CMAKE_CXX_STANDARD 23)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

find_program(CCACHE ccache)
if(CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE})
endif()

include_directories(${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
add_compile_definitions(_LIBCPP_HARDENING_MODE=_LIBCPP_HARDENING_MODE_FAST _LIBCPP_REMOVE_TRANSITIVE_INCLUDES)
add_compile_options(-Wall -Wextra -Wimplicit-fallthrough -Wshorten-64-to-32 -Wvla -Werror
                    -Wno-missing-designated-field-initializers -Wno-c23-extensions)

# What firmware code is held to in every flavour. Nothing runs constructors or destructors of globals in an image.
set(LUMVO_PRODUCT_OPTIONS -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-c++-static-destructors
                          -fno-strict-aliasing -Wglobal-constructors)

if(LUMVO_FLAVOUR STREQUAL "firmware")
  include(${CMAKE_CURRENT_LIST_DIR}/freestanding_library.cmake)
  # OpenSSL's C is compiled with these too (cmake/openssl.cmake).
  set(LUMVO_FIRMWARE_OPTIONS --target=x86_64-w64-windows-gnu -Os -ffreestanding -fbuiltin -mno-red-zone -mno-sse
                             -mno-mmx -mno-ms-bitfields -fno-stack-protector -mno-stack-arg-probe
                             -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-auto-import -nostdlibinc)
  add_compile_options(${LUMVO_FIRMWARE_OPTIONS} "$<$<COMPILE_LANGUAGE:CXX>:-flto;-nostdinc++>")
  add_link_options(/nodefaultlib /machine:x64 /entry:ImageEntry /base:0 /opt:ref,icf /timestamp:0)
  return()
endif()

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-stdlib=libc++> -fvisibility=hidden -ffunction-sections -fdata-sections)
add_link_options(-stdlib=libc++ -fuse-ld=lld -Wl,--gc-sections)

if(LUMVO_FLAVOUR MATCHES "^(hosted|fuzz)$")
  # There is no run-time type information, a protocol member may be called through a type that only looks the same,
  # and the standards' packed records put fields at any address, which this processor allows.
  set(sanitizers -fsanitize=address,undefined -fno-sanitize=vptr,function,alignment -fno-sanitize-recover=all)
  add_compile_options(-O1 -gline-tables-only -fno-omit-frame-pointer ${sanitizers})
  add_link_options(${sanitizers})
  if(LUMVO_FLAVOUR STREQUAL "fuzz")
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
else()
  add_compile_options(-O2)
endif()
