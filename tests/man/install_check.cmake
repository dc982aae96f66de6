# Installs the manual pages into a scratch prefix and checks that each one is
# where man looks for it: MANDIR/manSECTION/NAME.SECTION.
#   cmake -DBUILD_DIR=... -DPAGES=... -DMANDIR=... -DSCRATCH=... -P install_check.cmake
file(REMOVE_RECURSE "${SCRATCH}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}/man" --prefix "${SCRATCH}" RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
foreach(page IN LISTS PAGES)
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE "^.*\\.([1-9])$" "\\1" section ${name})
  if(NOT EXISTS "${SCRATCH}/${MANDIR}/man${section}/${name}")
    message(FATAL_ERROR "${name} is not installed in ${MANDIR}/man${section}")
  endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
