# Our own targets link ombrel_warnings; third-party code (the codec) does not.
add_library(ombrel_warnings INTERFACE)
target_compile_options(ombrel_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow=local
                       -Wnon-virtual-dtor -Wno-missing-field-initializers
                       # GCC 12 reports false positives on std::variant at -O3.
                       -Wno-maybe-uninitialized)
if(OMBREL_WERROR)
  target_compile_options(ombrel_warnings INTERFACE -Werror)
endif()
