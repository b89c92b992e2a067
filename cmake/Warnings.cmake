# Our own targets link ombrel_warnings; third-party code (the codec) does not.
add_library(ombrel_warnings INTERFACE)
# Two options are GCC's own (the fuzz tree is built by clang); one is C++'s own (the codec's
# hook is C).
target_compile_options(ombrel_warnings INTERFACE -Wall -Wextra -Wpedantic
                       $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
                       $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>
                       -Wno-missing-field-initializers
                       # GCC 12 reports false positives on std::variant at -O3.
                       $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
if(OMBREL_WERROR)
  target_compile_options(ombrel_warnings INTERFACE -Werror)
endif()
