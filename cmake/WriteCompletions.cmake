# cmake -DPROGRAM=<rudivedava> -DSHELL=<bash|zsh|fish> -DOUT=<file> -P WriteCompletions.cmake
#   The program's completion script for one shell, written whole or not at
#   all.
execute_process(COMMAND "${PROGRAM}" completions "${SHELL}" OUTPUT_FILE "${OUT}.tmp" RESULT_VARIABLE failed
                ERROR_VARIABLE errors)
if(failed)
  file(REMOVE "${OUT}.tmp")
  message(FATAL_ERROR "${PROGRAM} completions ${SHELL} failed (${failed}): ${errors}")
endif()
file(RENAME "${OUT}.tmp" "${OUT}")
