# Turns one scdoc page into roff:
#   cmake -DSCDOC=... -DSOURCE=page.N.scd -DOUTPUT=page.N -P scdoc.cmake
execute_process(COMMAND ${SCDOC} INPUT_FILE ${SOURCE} OUTPUT_FILE ${OUTPUT}.tmp
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "scdoc failed on ${SOURCE}: ${err}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
