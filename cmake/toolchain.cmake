# One compiler builds every flavour; the firmware flavour makes it a cross compiler for PE32+.
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_ASM_COMPILER clang++-19)
set(CMAKE_AR llvm-ar-19)
set(CMAKE_RANLIB llvm-ranlib-19)

if(LUMVO_FLAVOUR STREQUAL "firmware")
  set(CMAKE_SYSTEM_NAME Generic)
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
  set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
  set(CMAKE_CXX_LINK_EXECUTABLE "lld-link-19 <LINK_FLAGS> <OBJECTS> <LINK_LIBRARIES> /out:<TARGET>")
endif()
