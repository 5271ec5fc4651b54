# Runs PROGRAM with INPUT on standard input and its standard output on a
# device that is always full: it must end with status 1 and say that it
# could not write, not abort.
execute_process(COMMAND ${PROGRAM} INPUT_FILE ${INPUT} OUTPUT_FILE /dev/full ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status STREQUAL "1")
  message(FATAL_ERROR "${PROGRAM} with its output on /dev/full ended with \"${status}\", not 1:\n${errors}")
endif()
if(NOT errors STREQUAL "public-suffix-len: cannot write standard output: No space left on device\n")
  message(FATAL_ERROR "${PROGRAM} with its output on /dev/full said:\n${errors}")
endif()
