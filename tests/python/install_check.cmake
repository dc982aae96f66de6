# Installs the Python component of a build into a scratch directory and
# imports every module from there with one Python, away from the build tree.
#   cmake -DBUILD_DIR=... -DSITEDIR=... -DPYTHON=... -DCOMPONENT=python3|python2 -DSCRATCH=... [-DPRELOAD=...] -P install_check.cmake
# PRELOAD names the sanitizer run-time a sanitized build needs in Python.
file(REMOVE_RECURSE "${SCRATCH}")
if(IS_ABSOLUTE "${SITEDIR}")
  set(ENV{DESTDIR} "${SCRATCH}/root")
  set(prefix_args "")
  set(installed "${SCRATCH}/root${SITEDIR}")
else()
  set(prefix_args --prefix "${SCRATCH}/prefix")
  set(installed "${SCRATCH}/prefix/${SITEDIR}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --component ${COMPONENT} ${prefix_args}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
set(ENV{PYTHONPATH} "${installed}")
if(PRELOAD)
  set(ENV{LD_PRELOAD} "${PRELOAD}")
  set(ENV{ASAN_OPTIONS} "detect_leaks=0")
endif()
execute_process(
  COMMAND "${PYTHON}" -c
    "import os, strbufferc, checksumc, hoproutec, socket_extc, runonc, Nodenums as n; assert os.path.dirname(n.__file__) == os.environ['PYTHONPATH'], n.__file__; print('imported from ' + os.path.dirname(n.__file__))"
  WORKING_DIRECTORY "${SCRATCH}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed modules do not import")
endif()
