# `PROGRAMMA --help`, run with no display and no Qt platform in the environment: the usage on
# standard output, beginning with "Uso: NOME", nothing on standard error, status 0.
#   cmake -DPROGRAMMA=... -DNOME=... -P Aiuto.cmake
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
          ${PROGRAMMA} --help
  RESULT_VARIABLE stato OUTPUT_VARIABLE uscita ERROR_VARIABLE errori TIMEOUT 60)
string(FIND "${uscita}" "Uso: ${NOME} " inizio)
if(NOT stato STREQUAL "0" OR NOT inizio EQUAL 0 OR NOT errori STREQUAL "")
  message(FATAL_ERROR "${PROGRAMMA} --help: status ${stato}, output \"${uscita}\", errors \"${errori}\"")
endif()
