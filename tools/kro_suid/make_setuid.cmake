# cmake -DFILE=path -P make_setuid.cmake
# Makes FILE owned by root with mode 4755. The owner is set first: a copy
# left set-user-id but owned by whoever installed it would lend that
# user's rights, so when root cannot be made the owner the set-user-id
# bit stays off and the step fails.
if(NOT DEFINED FILE OR NOT EXISTS "${FILE}")
  message(FATAL_ERROR "make_setuid.cmake: no file \"${FILE}\"")
endif()
find_program(CHOWN chown REQUIRED)
find_program(CHMOD chmod REQUIRED)
execute_process(COMMAND ${CHMOD} 0755 ${FILE})
execute_process(COMMAND ${CHOWN} 0:0 ${FILE} RESULT_VARIABLE owned ERROR_VARIABLE why)
if(NOT owned EQUAL 0)
  message(FATAL_ERROR "make_setuid.cmake: cannot make root the owner of ${FILE}: ${why}"
                      "Install as root (or under fakeroot when packaging).")
endif()
execute_process(COMMAND ${CHMOD} 4755 ${FILE} RESULT_VARIABLE moded)
if(NOT moded EQUAL 0)
  message(FATAL_ERROR "make_setuid.cmake: cannot set mode 4755 on ${FILE}")
endif()
message(STATUS "Set-user-id root: ${FILE}")
