# Build helpers shared by every folder: the manifest, the mode table, the translated programs and
# the tests.

include(GoogleTest)
include(${CMAKE_CURRENT_LIST_DIR}/build_flags.cmake)

# Translated programs are built as the zel translator's output is: tuned for this processor, with
# loop vectorisation and contraction of a multiply and an add into one fused multiply-add allowed.
set(ZEL_TRANSLATED_FLAGS -O3 ${ZEL_ARCH_FLAGS} -ftree-vectorize -ffp-contract=fast
                         ${ZEL_LINE_TABLE_FLAGS})

# g++ tunes some processors with AVX-512 for 256-bit vectors. Where the processor flags enable
# AVX-512, the translated family asks for 512-bit vectors, so that matrix-unchecked's product loop
# does 8 fused multiply-adds per instruction; the reference family keeps the compiler's choice.
# The check runs again whenever the processor flags change.
include(CheckCXXSourceCompiles)
if(NOT ZEL_AVX512_CHECKED_FLAGS STREQUAL "${ZEL_ARCH_FLAGS}")
  unset(ZEL_ARCH_HAS_AVX512 CACHE)
  set(ZEL_AVX512_CHECKED_FLAGS "${ZEL_ARCH_FLAGS}" CACHE INTERNAL "ZEL_ARCH_FLAGS of the check")
endif()
string(JOIN " " CMAKE_REQUIRED_FLAGS ${ZEL_ARCH_FLAGS})
check_cxx_source_compiles("#ifndef __AVX512F__\n#error no AVX-512\n#endif\nint main() {}"
                          ZEL_ARCH_HAS_AVX512)
unset(CMAKE_REQUIRED_FLAGS)
if(ZEL_ARCH_HAS_AVX512)
  list(APPEND ZEL_TRANSLATED_FLAGS -mprefer-vector-width=512)
endif()
option(ZEL_MEMCHECK "Register the tests that run every program under valgrind's memcheck" OFF)

# Reads the manifest into ZEL_PROGRAMS (names in manifest order) and, per program,
# ZEL_WORKLOAD_<name>, ZEL_MODE_<name> and ZEL_EXPECTED_<name>.
function(zel_read_manifest manifest)
  file(STRINGS ${manifest} lines ENCODING UTF-8)
  list(FILTER lines EXCLUDE REGEX "^(#|$)")
  set(names "")
  foreach(line IN LISTS lines)
    string(REPLACE "\t" ";" fields "${line}")
    list(LENGTH fields count)
    if(NOT count EQUAL 4)
      message(FATAL_ERROR "${manifest}: expected 4 tab-separated fields in line '${line}'")
    endif()
    list(GET fields 0 name)
    list(GET fields 1 workload)
    list(GET fields 2 mode)
    list(GET fields 3 expected)
    list(APPEND names ${name})
    set(ZEL_WORKLOAD_${name} ${workload} PARENT_SCOPE)
    set(ZEL_MODE_${name} ${mode} PARENT_SCOPE)
    set(ZEL_EXPECTED_${name} ${expected} PARENT_SCOPE)
  endforeach()
  set(ZEL_PROGRAMS ${names} PARENT_SCOPE)
endfunction()

# Reads the mode table: per translated mode, the runtime's definitions for two of its switches,
# 1 for yes and 0 for no, ZEL_COLLECTED_<mode> from the collector column and ZEL_CHECKED_<mode>
# from the bounds checks column. The folding column sets no definition, since a folded build has
# a source of its own. The runner checks the rest of the table.
function(zel_read_mode_table table)
  file(STRINGS ${table} lines ENCODING UTF-8)
  list(FILTER lines EXCLUDE REGEX "^(#|$)")
  set(columns "")
  foreach(line IN LISTS lines)
    string(REPLACE "\t" ";" fields "${line}")
    if(columns STREQUAL "")
      set(columns "${fields}")
      list(FIND columns "collector" collector)
      list(FIND columns "bounds checks" checks)
      if(collector LESS 1 OR checks LESS 1)
        message(FATAL_ERROR "${table}: the header line lacks 'collector' or 'bounds checks'")
      endif()
      set(definitions ZEL_COLLECTED ZEL_CHECKED)
      set(switches ${collector} ${checks})
      continue()
    endif()
    list(LENGTH fields count)
    list(LENGTH columns expected)
    if(NOT count EQUAL expected)
      message(FATAL_ERROR "${table}: expected ${expected} tab-separated fields in line '${line}'")
    endif()
    list(GET fields 0 mode)
    if(mode STREQUAL "reference")
      continue()
    endif()
    foreach(definition column IN ZIP_LISTS definitions switches)
      list(GET fields ${column} value)
      if(value STREQUAL "yes")
        set(${definition}_${mode} 1 PARENT_SCOPE)
      elseif(value STREQUAL "no")
        set(${definition}_${mode} 0 PARENT_SCOPE)
      else()
        message(FATAL_ERROR "${table}: expected yes or no, not '${value}', in line '${line}'")
      endif()
    endforeach()
  endforeach()
endfunction()

# The compile definitions that choose a translated program's runtime for its build mode.
function(zel_mode_definitions mode out)
  if(NOT DEFINED ZEL_COLLECTED_${mode})
    message(FATAL_ERROR "build mode '${mode}' is no translated mode of ${ZEL_MODE_TABLE}")
  endif()
  set(${out} ZEL_COLLECTED=${ZEL_COLLECTED_${mode}} ZEL_CHECKED=${ZEL_CHECKED_${mode}}
      PARENT_SCOPE)
endfunction()

# One interface library per build mode of the manifest's translated programs, zel_mode_<mode>:
# the runtime's headers and the definitions that choose that mode's runtime.
function(zel_add_mode_libraries)
  set(modes "")
  foreach(name IN LISTS ZEL_PROGRAMS)
    list(APPEND modes ${ZEL_MODE_${name}})
  endforeach()
  list(REMOVE_DUPLICATES modes)
  list(REMOVE_ITEM modes reference)
  foreach(mode IN LISTS modes)
    zel_mode_definitions(${mode} definitions)
    add_library(zel_mode_${mode} INTERFACE)
    target_include_directories(zel_mode_${mode} INTERFACE ${CMAKE_SOURCE_DIR}/runtime)
    target_compile_definitions(zel_mode_${mode} INTERFACE ${definitions})
  endforeach()
endfunction()

# zel_use_mode(<target> <mode>): builds <target> against the runtime of <mode>.
function(zel_use_mode target mode)
  if(NOT TARGET zel_mode_${mode})
    message(FATAL_ERROR "${target}: no program of the manifest has the build mode '${mode}'")
  endif()
  target_link_libraries(${target} PRIVATE zel_mode_${mode})
endfunction()

function(zel_add_translated target name mode output_dir)
  add_executable(${target} ${CMAKE_SOURCE_DIR}/bench/${name}.cpp)
  zel_use_mode(${target} ${mode})
  target_compile_options(${target} PRIVATE ${ZEL_TRANSLATED_FLAGS})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${output_dir}
                                             OUTPUT_NAME ${name})
endfunction()

# zel_add_program(<name> <mode>): the translated program <name> from bench/<name>.cpp.
function(zel_add_program name mode)
  zel_add_translated(${name} ${name} ${mode} ${ZEL_BIN_DIR})
endfunction()

# zel_add_torture_program(<name> <mode>): the torture twin of a program with the collected
# runtime, which collects before every allocation, in <build>/torture.
function(zel_add_torture_program name mode)
  zel_add_translated(torture-${name} ${name} ${mode} ${ZEL_TORTURE_DIR})
  target_compile_definitions(torture-${name} PRIVATE ZEL_GC_TORTURE=1)
endfunction()

# zel_add_test(<name> SOURCES <file>... [LIBS <lib>...]): a GoogleTest program registered with CTest.
function(zel_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest_main ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE ZEL_BIN_DIR="${ZEL_BIN_DIR}"
                                             ZEL_TORTURE_DIR="${ZEL_TORTURE_DIR}"
                                             ZEL_MANIFEST="${ZEL_MANIFEST}"
                                             ZEL_MODE_TABLE="${ZEL_MODE_TABLE}"
                                             $<$<BOOL:${ZEL_SANITIZE}>:ZEL_SANITIZE>)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()

# Tells the runner what the processor flags resolved to for the translated family, which the
# machine's identity names: the processor the compiler tuned for (g++ says it for -march=native,
# clang++ as its target CPU) and the widest vector extension the flags enable, e.g.
# "znver3+avx512". One line in <build>/arch.txt; "unknown" for what the compiler does not say.
function(zel_write_arch_note)
  set(probe -x c++ /dev/null)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${ZEL_ARCH_FLAGS} -Q --help=target
                    OUTPUT_VARIABLE said ERROR_QUIET)
    string(REGEX MATCH "-march=[ \t]+([^ \t\n]+)" found "${said}")
  else()
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${ZEL_ARCH_FLAGS} "-###" -c ${probe}
                    ERROR_VARIABLE said OUTPUT_QUIET)
    string(REGEX MATCH "\"-target-cpu\" \"([^\"]+)\"" found "${said}")
  endif()
  set(processor "${CMAKE_MATCH_1}")
  if(NOT found)
    set(processor "unknown")
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${ZEL_ARCH_FLAGS} -dM -E ${probe}
                  OUTPUT_VARIABLE macros ERROR_QUIET)
  set(vectors sse)
  foreach(extension AVX AVX2 AVX512F)
    if(macros MATCHES "#define __${extension}__ ")
      string(TOLOWER ${extension} vectors)
    endif()
  endforeach()
  string(REPLACE "avx512f" "avx512" vectors ${vectors})
  file(WRITE ${CMAKE_BINARY_DIR}/arch.txt "${processor}+${vectors}\n")
endfunction()

# Tells the runner which compiler, version and flags built the translated family: one line,
# "<compiler> <version>", a tab, the flags.
function(zel_write_toolchain_note family flags)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" type)
  string(JOIN " " all ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${type}} ${flags})
  string(STRIP "${all}" all)
  file(WRITE ${CMAKE_BINARY_DIR}/toolchain-${family}.tsv
       "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}\t${all}\n")
endfunction()
