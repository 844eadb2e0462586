# `PROGRAMMA --version`, run with no display and no Qt platform in the environment: one line
# "NOME VERSIONE" on standard output, nothing on standard error, status 0.
#   cmake -DPROGRAMMA=... -DNOME=... -DVERSIONE=... -P Versione.cmake
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
          ${PROGRAMMA} --version
  RESULT_VARIABLE stato OUTPUT_VARIABLE uscita ERROR_VARIABLE errori TIMEOUT 60)
if(NOT stato STREQUAL "0" OR NOT uscita STREQUAL "${NOME} ${VERSIONE}\n" OR NOT errori STREQUAL "")
  message(FATAL_ERROR "${PROGRAMMA} --version: status ${stato}, output \"${uscita}\", errors \"${errori}\"")
endif()
