# The few kinds of target that the folders declare. A target takes the sources of its folder and of the sub-folders
# that have no CMakeLists.txt of their own, so adding a file needs no edit here or there.

set(LUMVO_OUTPUT ${PROJECT_SOURCE_DIR}/build)
set(LUMVO_TOOLS ${LUMVO_OUTPUT}/tools/bin)

# Every generated header exists before anything is compiled.
add_custom_target(generated_headers)

# Enters every folder at or below the given ones that has a CMakeLists.txt.
function(lumvo_add_folders)
  foreach(top ${ARGN})
    file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${top}/CMakeLists.txt)
    foreach(list ${lists})
      cmake_path(GET list PARENT_PATH folder)
      add_subdirectory(${folder})
    endforeach()
  endforeach()
endfunction()

# The target name of the current folder: pei/core is pei_core.
function(lumvo_folder_name out)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" name ${folder})
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# The current folder's sources and text tables. A main.cpp or *_main.cpp belongs to the image or program that names
# it; *.S and *_native.cpp touch the real processor and are left out of hosted builds.
function(lumvo_folder_sources out)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} *.cpp *.S *.texts)
  file(GLOB_RECURSE lists RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CMakeLists.txt)
  list(REMOVE_ITEM lists CMakeLists.txt)
  foreach(list ${lists})
    cmake_path(GET list PARENT_PATH folder)
    list(FILTER sources EXCLUDE REGEX "^${folder}/")
  endforeach()
  list(FILTER sources EXCLUDE REGEX "(^|[/_])main\\.cpp$")
  if(NOT LUMVO_FLAVOUR STREQUAL "firmware")
    list(FILTER sources EXCLUDE REGEX "(\\.S|_native\\.cpp)$")
  endif()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# Adds sources to a target. A text table a/b.texts becomes the header "a/b.texts.h" and its string packages.
function(lumvo_add_sources target)
  foreach(source ${ARGN})
    if(source MATCHES "\\.texts$")
      file(RELATIVE_PATH table ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${source})
      set(stem ${PROJECT_BINARY_DIR}/generated/${table})
      add_custom_command(OUTPUT ${stem}.cpp ${stem}.h DEPFILE ${stem}.d
                         COMMAND ${LUMVO_TOOLS}/text_table ${PROJECT_SOURCE_DIR} ${table} ${stem}
                         DEPENDS ${source} ${LUMVO_TOOLS}/text_table)
      string(MAKE_C_IDENTIFIER ${table} generator)
      add_custom_target(${generator} DEPENDS ${stem}.h)
      add_dependencies(generated_headers ${generator})
      set(source ${stem}.cpp)
    endif()
    target_sources(${target} PRIVATE ${source})
  endforeach()
  add_dependencies(${target} generated_headers)
endfunction()

# lumvo_library([LINKS library...]): the current folder as a library of firmware code. It always sees base.
function(lumvo_library)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" LINKS)
  lumvo_folder_name(name)
  lumvo_folder_sources(sources)
  add_library(${name} STATIC EXCLUDE_FROM_ALL)
  set_target_properties(${name} PROPERTIES OPTIMIZE_DEPENDENCIES ON)
  lumvo_add_sources(${name} ${sources})
  target_compile_options(${name} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${LUMVO_PRODUCT_OPTIONS}>")
  if(NOT name STREQUAL "base")
    target_link_libraries(${name} PUBLIC ${arg_LINKS} base)
  endif()
endfunction()

# lumvo_image(Name kind source... [OWN_ENTRY] [NATIVE] [CONSOLE_PRINT_LIMIT characters] [LINKS library...])
# The kind is application, driver, runtime_driver or pei_module. The image defines lumvo::Main, or ImageEntry itself
# when it is a pei_module or says OWN_ENTRY. The product's images become build/images/Name.efi, those of the firmware
# core and of tests build/firmware/images/Name.efi. Hosted, each is build/<flavour>/images/Name.so, unless it is
# NATIVE: for the real processor only.
function(lumvo_image name kind)
  cmake_parse_arguments(PARSE_ARGV 2 arg "OWN_ENTRY;NATIVE" CONSOLE_PRINT_LIMIT LINKS)
  set(folder ${PROJECT_BINARY_DIR}/images)
  if(LUMVO_FLAVOUR STREQUAL "firmware")
    set(subsystem_of_application efi_application)
    set(subsystem_of_driver efi_boot_service_driver)
    set(subsystem_of_runtime_driver efi_runtime_driver)
    set(subsystem_of_pei_module efi_boot_service_driver)
    lumvo_folder_name(owner)
    if(NOT owner MATCHES "^(firmware_core|tests|bench)")
      set(folder ${LUMVO_OUTPUT}/images)
    endif()
    add_executable(${name} $<TARGET_OBJECTS:base_freestanding>)
    set_target_properties(${name} PROPERTIES SUFFIX .efi RUNTIME_OUTPUT_DIRECTORY ${folder})
    target_link_options(${name} PRIVATE /subsystem:${subsystem_of_${kind}} /map:${PROJECT_BINARY_DIR}/${name}.map)
  elseif(arg_NATIVE)
    return()
  else()
    add_library(${name} MODULE)
    set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${folder})
    target_link_options(${name} PRIVATE -Wl,-Bsymbolic)
    file(CONFIGURE OUTPUT ${folder}/${name}.kind CONTENT ${kind})
  endif()

  set_target_properties(${name} PROPERTIES LUMVO_IMAGE_KIND ${kind})
  lumvo_add_sources(${name} ${arg_UNPARSED_ARGUMENTS})
  if(NOT arg_OWN_ENTRY AND NOT kind STREQUAL "pei_module")
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/base/image/entry_main.cpp)
  endif()
  if(arg_CONSOLE_PRINT_LIMIT)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/base/print/console_limit.cpp)
    target_compile_definitions(${name} PRIVATE LUMVO_CONSOLE_PRINT_LIMIT=${arg_CONSOLE_PRINT_LIMIT})
  endif()
  target_compile_options(${name} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${LUMVO_PRODUCT_OPTIONS}>")
  target_link_libraries(${name} PRIVATE ${arg_LINKS} base)
endfunction()

# lumvo_tool(name source...): a build-time program, build/tools/bin/name. It is ordinary Linux C++ and may compile
# files of base that need no firmware services.
function(lumvo_tool name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" LINKS)
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${LUMVO_TOOLS})
  target_link_libraries(${name} PRIVATE ${arg_LINKS})
endfunction()

# A Linux program over tests/support, as build/<flavour>/<output>. The images that it loads reach its fake machine.
function(lumvo_hosted_program name output)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "LINKS;IMAGES")
  add_executable(${name})
  lumvo_add_sources(${name} ${arg_UNPARSED_ARGUMENTS})
  cmake_path(GET output PARENT_PATH folder)
  cmake_path(GET output FILENAME file)
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON OUTPUT_NAME ${file}
                        RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/${folder})
  target_link_libraries(${name} PRIVATE ${arg_LINKS} tests_support tests_support_platform)
  if(arg_IMAGES)
    add_dependencies(${name} ${arg_IMAGES})
  endif()
endfunction()

# lumvo_tests([LINKS library...] [IMAGES image...]): the current folder as one GoogleTest program. For
# tests/hosted/base, the target is tests_hosted_base and the program build/hosted/run/base.
function(lumvo_tests)
  if(LUMVO_FLAVOUR STREQUAL "hosted")
    lumvo_folder_name(name)
    lumvo_folder_sources(sources)
    string(REGEX REPLACE "^tests_hosted_" "" program ${name})
    lumvo_hosted_program(${name} run/${program} ${sources} ${ARGN})
    target_link_libraries(${name} PRIVATE gtest_main)
    target_compile_options(${name} PRIVATE -O0)  # Test bodies are long to optimise and short to run.
  endif()
endfunction()

# lumvo_fuzzer(name [LINKS library...] [IMAGES image...]): name.cpp as the target fuzz_name and the program
# build/<flavour>/fuzzers/name. In the hosted flavour it has no coverage feedback and serves to replay saved inputs.
function(lumvo_fuzzer name)
  if(LUMVO_FLAVOUR MATCHES "^(hosted|fuzz)$")
    lumvo_hosted_program(fuzz_${name} fuzzers/${name} ${name}.cpp ${ARGN})
    target_link_libraries(fuzz_${name} PRIVATE fuzz_driver)
  endif()
endfunction()

# lumvo_benchmark(name [LINKS library...] [IMAGES image...]): name.cpp as the target bench_name and the program
# build/bench/benchmarks/name.
function(lumvo_benchmark name)
  if(LUMVO_FLAVOUR STREQUAL "bench")
    lumvo_hosted_program(bench_${name} benchmarks/${name} ${name}.cpp ${ARGN})
  endif()
endfunction()
