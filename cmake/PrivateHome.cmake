# ombrel_private_home(TEST [VARIABLE=VALUE]...): the test runs with HOME and the XDG folders in
# a folder of its own under the build tree (plus the variables given), so neither it nor what
# it starts writes into the real home folder. Test binaries do the same for themselves
# (tests/support/PrivateHome.cpp); this is for scripts and fuzz targets.
function(ombrel_private_home test)
  set(home ${CMAKE_CURRENT_BINARY_DIR}/${test}-home)
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT ${ARGN}
    "HOME=${home}" "XDG_CONFIG_HOME=${home}/.config" "XDG_DATA_HOME=${home}/.local/share"
    "XDG_CACHE_HOME=${home}/.cache" "XDG_STATE_HOME=${home}/.local/state")
endfunction()
