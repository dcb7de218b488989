# Sanitizer and processor flags, the same for both families: included by the main build tree and by
# the reference family's own (bench/reference), whichever compiler each one uses.
include_guard(GLOBAL)

# The sanitizer build: programs never free what they allocate, so leak reports are switched off
# where the tests run them (the test preset's environment), not here.
option(ZEL_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
set(ZEL_SANITIZER_FLAGS "")
if(ZEL_SANITIZE)
  # Locals stay on the machine stack (no fake stack), where the collector's stack scan finds them.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(use_after_return_off -fsanitize-address-use-after-return=never)
  else()
    set(use_after_return_off --param=asan-use-after-return=0)
  endif()
  set(ZEL_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                          -fno-omit-frame-pointer ${use_after_return_off})
  add_compile_options(${ZEL_SANITIZER_FLAGS})
  add_link_options(-fsanitize=address,undefined)
endif()

# Every program is tuned for this processor. Valgrind cannot decode AVX-512, so the memcheck build
# turns it off here, for both families.
set(ZEL_ARCH_FLAGS "-march=native" CACHE STRING "Processor flags of every program")

# Line tables (-g1, both compilers: line numbers and function names, no types or variables) tie
# each instruction to its source line, so that counted instructions can be attributed to the parts
# of the runtime and the program (parts.tsv). Debug information leaves the generated code as it is;
# the counted preset turns them on. They are DWARF 4: valgrind 3.19 gives up on the DWARF 5 line
# tables of clang 14.
option(ZEL_LINE_TABLES "Build every program with line tables (-g1)" OFF)
set(ZEL_LINE_TABLE_FLAGS "")
if(ZEL_LINE_TABLES)
  set(ZEL_LINE_TABLE_FLAGS -g1 -gdwarf-4)
endif()
