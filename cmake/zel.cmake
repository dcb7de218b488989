# Build helpers shared by every folder: the manifest, the translated programs and the tests.

include(GoogleTest)

# The sanitizer build: programs never free what they allocate, so leak reports are switched off
# where the tests run them (the test preset's environment), not here.
option(ZEL_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(ZEL_SANITIZE)
  # Locals stay on the machine stack (no fake stack), where the collector's stack scan finds them.
  set(ZEL_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                          -fno-omit-frame-pointer --param=asan-use-after-return=0)
  add_compile_options(${ZEL_SANITIZER_FLAGS})
  add_link_options(-fsanitize=address,undefined)
endif()

# Translated programs are built as the zel translator's output is: tuned for this processor, with
# loop vectorisation and contraction of a multiply and an add into one fused multiply-add allowed.
# Valgrind cannot decode AVX-512, so the memcheck build turns it off here, for both families.
set(ZEL_ARCH_FLAGS "-march=native" CACHE STRING "Processor flags of every program")
set(ZEL_TRANSLATED_FLAGS -O3 ${ZEL_ARCH_FLAGS} -ftree-vectorize -ffp-contract=fast)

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
  set(names "")
  foreach(line IN LISTS lines)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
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

# The compile definitions that choose a translated program's runtime for its build mode.
function(zel_mode_definitions mode out)
  if(mode STREQUAL "collected" OR mode STREQUAL "folded")
    set(${out} ZEL_COLLECTED=1 ZEL_CHECKED=1 PARENT_SCOPE)
  elseif(mode STREQUAL "unchecked")
    set(${out} ZEL_COLLECTED=1 ZEL_CHECKED=0 PARENT_SCOPE)
  elseif(mode STREQUAL "uncollected")
    set(${out} ZEL_COLLECTED=0 ZEL_CHECKED=1 PARENT_SCOPE)
  else()
    message(FATAL_ERROR "unknown build mode '${mode}'")
  endif()
endfunction()

function(zel_add_translated target name mode output_dir)
  zel_mode_definitions(${mode} definitions)
  add_executable(${target} ${CMAKE_SOURCE_DIR}/bench/${name}.cpp)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/runtime)
  target_compile_definitions(${target} PRIVATE ${definitions})
  target_compile_options(${target} PRIVATE ${ZEL_TRANSLATED_FLAGS})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${output_dir}
                                             OUTPUT_NAME ${name})
endfunction()

# zel_add_program(<name> <mode>): the translated deliverable <name> from bench/<name>.cpp.
function(zel_add_program name mode)
  zel_add_translated(${name} ${name} ${mode} ${ZEL_BIN_DIR})
endfunction()

# zel_add_torture_program(<name> <mode>): a test-only twin of a collected-runtime deliverable
# that collects before every allocation, in <build>/torture.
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
                                             $<$<BOOL:${ZEL_SANITIZE}>:ZEL_SANITIZE>)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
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
