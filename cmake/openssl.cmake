# OpenSSL's libcrypto as the imported library openssl_crypto, which only base/crypto links. cmake/build-openssl makes
# it once from Debian's source package: for the firmware with the images' own compiler options and OpenSSL's UEFI
# target over the C runtime of base/crypto and the C headers of base/freestanding, and for the hosted flavours as an ordinary Linux library from the same
# sources. That one is not instrumented itself: the wrapper and its tests are, and ASan's allocator still guards the
# blocks that OpenSSL gets.
set(openssl_sources ${LUMVO_OUTPUT}/openssl/source)
set(openssl_runtime ${PROJECT_SOURCE_DIR}/base/freestanding/include)
if(LUMVO_FLAVOUR STREQUAL "firmware")
  set(openssl_output ${LUMVO_OUTPUT}/openssl/firmware)
  set(openssl_target UEFI-x86_64)
  set(openssl_seed none)  # the target's only choice: each image hands in its seed
  # Clang's Windows target says it is Windows, whose interfaces OpenSSL would then call.
  set(openssl_options ${LUMVO_FIRMWARE_OPTIONS} -ffunction-sections -fdata-sections -w)
  foreach(macro WIN32 WIN64 WINNT _WIN32 _WIN64 __WIN32 __WIN32__ __WIN64 __WIN64__ __WINNT __WINNT__ __MINGW32__
                __MINGW64__ __MSVCRT__)
    list(APPEND openssl_options -U${macro})
  endforeach()
  set(LUMVO_OPENSSL_PRELUDE -include ${openssl_runtime}/openssl_platform.h)
  list(APPEND openssl_options -I${openssl_runtime} ${LUMVO_OPENSSL_PRELUDE})
else()
  set(openssl_output ${LUMVO_OUTPUT}/openssl/linux)
  set(openssl_target linux-x86_64)
  set(openssl_seed os)
  set(openssl_options -O2 -fPIC -ffunction-sections -fdata-sections -w)
endif()
list(JOIN openssl_options " " openssl_flags)

add_custom_command(OUTPUT ${openssl_output}/libcrypto.a
                   COMMAND ${PROJECT_SOURCE_DIR}/cmake/build-openssl ${openssl_sources} ${openssl_output}
                           ${openssl_target} ${openssl_seed} "${openssl_flags}"
                   DEPENDS ${PROJECT_SOURCE_DIR}/cmake/build-openssl ${PROJECT_SOURCE_DIR}/cmake/source_packages.txt
                   COMMENT "Building OpenSSL's libcrypto from Debian's source package" USES_TERMINAL VERBATIM)
add_custom_target(openssl_build DEPENDS ${openssl_output}/libcrypto.a)

file(MAKE_DIRECTORY ${openssl_output}/headers)
add_library(openssl_crypto STATIC IMPORTED GLOBAL)
set_target_properties(openssl_crypto PROPERTIES IMPORTED_LOCATION ${openssl_output}/libcrypto.a
                      INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${openssl_output}/headers
                      INTERFACE_INCLUDE_DIRECTORIES ${openssl_output}/headers)
add_dependencies(openssl_crypto openssl_build)

# The TLS driver's own pair, libssl over a libcrypto of its own configuration, in a folder beside the first one. Only
# firmware_core/network/tls links it, and never in one image with openssl_crypto, whose names are the same.
set(openssl_tls_output ${openssl_output}-tls)
add_custom_command(OUTPUT ${openssl_tls_output}/libcrypto.a ${openssl_tls_output}/libssl.a
                   COMMAND ${PROJECT_SOURCE_DIR}/cmake/build-openssl ${openssl_sources} ${openssl_tls_output}
                           ${openssl_target} ${openssl_seed} "${openssl_flags}" tls
                   DEPENDS ${PROJECT_SOURCE_DIR}/cmake/build-openssl ${PROJECT_SOURCE_DIR}/cmake/source_packages.txt
                   COMMENT "Building OpenSSL's libssl and its libcrypto from Debian's source package" USES_TERMINAL
                   VERBATIM)
add_custom_target(openssl_tls_build DEPENDS ${openssl_tls_output}/libcrypto.a ${openssl_tls_output}/libssl.a)

file(MAKE_DIRECTORY ${openssl_tls_output}/headers)
add_library(openssl_tls_crypto STATIC IMPORTED GLOBAL)
set_target_properties(openssl_tls_crypto PROPERTIES IMPORTED_LOCATION ${openssl_tls_output}/libcrypto.a
                      INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${openssl_tls_output}/headers
                      INTERFACE_INCLUDE_DIRECTORIES ${openssl_tls_output}/headers)
add_dependencies(openssl_tls_crypto openssl_tls_build)
add_library(openssl_tls STATIC IMPORTED GLOBAL)
set_target_properties(openssl_tls PROPERTIES IMPORTED_LOCATION ${openssl_tls_output}/libssl.a
                      INTERFACE_LINK_LIBRARIES openssl_tls_crypto)
add_dependencies(openssl_tls openssl_tls_build)
