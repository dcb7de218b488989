# The reference family (platform runtime, reference frame, reference programs) is what the
# translated programs are measured against, so it is built by a second toolchain. CMake takes one C++ compiler per
# build tree: the family gets a tree of its own, <build>/reference, configured and built as one
# step of this build and rebuilt whenever its sources change. Without a second compiler it is
# built here by the main one.

set(ZEL_REFERENCE_PROGRAMS "")
foreach(name IN LISTS ZEL_PROGRAMS)
  if(ZEL_MODE_${name} STREQUAL "reference")
    list(APPEND ZEL_REFERENCE_PROGRAMS ${name})
  endif()
endforeach()
set(ZEL_REFERENCE_BUILD_DIR ${CMAKE_BINARY_DIR}/reference)
set(ZEL_TOOLCHAIN_NOTE ${CMAKE_BINARY_DIR}/toolchain-reference.tsv)
# The tests' probes of the family, built with it when the tests are.
set(reference_probes "")
if(ZEL_TESTS)
  set(reference_probes ref-frame-probe primes-location-probe)
endif()

find_program(ZEL_REFERENCE_CXX NAMES clang++ clang++-16 clang++-15 clang++-14
             DOC "C++ compiler of the reference programs, a second toolchain beside the main one")
set(ZEL_REFERENCE_SECOND_TOOLCHAIN OFF)
if(ZEL_REFERENCE_CXX)
  file(REAL_PATH ${ZEL_REFERENCE_CXX} reference_compiler)
  file(REAL_PATH ${CMAKE_CXX_COMPILER} main_compiler)
  if(NOT reference_compiler STREQUAL main_compiler)
    set(ZEL_REFERENCE_SECOND_TOOLCHAIN ON)
  endif()
endif()

if(ZEL_REFERENCE_SECOND_TOOLCHAIN)
  message(STATUS "Reference programs: built by ${ZEL_REFERENCE_CXX}")
  include(ExternalProject)
  list(TRANSFORM ZEL_REFERENCE_PROGRAMS PREPEND ${ZEL_BIN_DIR}/ OUTPUT_VARIABLE program_files)
  list(TRANSFORM reference_probes PREPEND ${ZEL_REFERENCE_BUILD_DIR}/ OUTPUT_VARIABLE probe_files)
  string(JOIN "|" program_names ${ZEL_REFERENCE_PROGRAMS})
  string(JOIN "|" arch_flags ${ZEL_ARCH_FLAGS})
  ExternalProject_Add(reference_family
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/bench/reference
    BINARY_DIR ${ZEL_REFERENCE_BUILD_DIR}
    LIST_SEPARATOR |
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${ZEL_REFERENCE_CXX}
               -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
               -DZEL_BIN_DIR=${ZEL_BIN_DIR}
               -DZEL_REFERENCE_PROGRAMS=${program_names}
               -DZEL_SANITIZE=${ZEL_SANITIZE}
               -DZEL_ARCH_FLAGS=${arch_flags}
               -DZEL_LINE_TABLES=${ZEL_LINE_TABLES}
               -DZEL_TOOLCHAIN_NOTE=${ZEL_TOOLCHAIN_NOTE}
               -DZEL_TESTS=${ZEL_TESTS}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${program_files} ${probe_files} ${CMAKE_BINARY_DIR}/lib/libzelplatform.so)
else()
  if(ZEL_REFERENCE_CXX)
    set(reason "ZEL_REFERENCE_CXX is the main compiler")
  else()
    set(reason "no second C++ compiler found (set ZEL_REFERENCE_CXX to one)")
  endif()
  message(STATUS "Reference programs: ${reason}; building them with the main compiler "
                 "${CMAKE_CXX_COMPILER}, so they measure no second toolchain")
  add_subdirectory(bench/reference ${ZEL_REFERENCE_BUILD_DIR})
  add_custom_target(reference_family)
  add_dependencies(reference_family ${ZEL_REFERENCE_PROGRAMS} ${reference_probes})
endif()
