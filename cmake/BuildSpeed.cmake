# A cold build on a two-core CI machine is mostly the same headers (the standard library, fmt,
# nlohmann/json, gtest and gmock) parsed again for every source. A unity build compiles each
# target's sources in batches, one translation unit per batch, so each batch parses them once.
# A source that clashes with its target's others in one unit (the same name in two anonymous
# namespaces, or one that hides a header's) is compiled alone: cmake/UnityExclusions.cmake.
# OMBREL_UNITY=OFF compiles every source alone (to check that each includes what it uses).
option(OMBREL_UNITY "Compile each target's sources in batches (unity build)" ON)
if(OMBREL_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
endif()

# ombrel_no_unity(TARGET SOURCE...): these sources of TARGET (relative to its folder) are
# compiled alone. Called once every target exists; a target this tree does not build is skipped.
function(ombrel_no_unity target)
  if(NOT TARGET ${target})
    return()
  endif()
  get_target_property(dir ${target} SOURCE_DIR)
  list(TRANSFORM ARGN PREPEND ${dir}/)
  set_source_files_properties(${ARGN} DIRECTORY ${dir} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# mold links the large test programs (and the sanitizer tree's) several times faster than ld.
find_program(OMBREL_MOLD ld.mold)
if(OMBREL_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# A unity file includes its sources by absolute path, so __FILE__ (in every gtest assertion and
# assert()) would name this checkout, and the compiler cache could not give another clone the
# object: files are named relative to the checkout instead.
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
