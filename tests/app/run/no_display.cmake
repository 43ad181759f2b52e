# Without any display the program prints one line "Error: …" and exits 1,
# writing nothing.
# Arguments: -DKESTROVA=<program> -DWORK=<scratch folder>
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/home" "${WORK}/config")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY HOME=${WORK}/home
          XDG_CONFIG_HOME=${WORK}/config "${KESTROVA}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "exit code ${rc}, expected 1; stderr: ${err}")
endif()
if(NOT err MATCHES "^Error: [^\n]+\n$")
  message(FATAL_ERROR "expected one line starting \"Error: \" on standard error, got '${err}'")
endif()
if(NOT out STREQUAL "")
  message(FATAL_ERROR "unexpected standard output: ${out}")
endif()
file(GLOB_RECURSE written "${WORK}/config/*" "${WORK}/home/*")
if(written)
  message(FATAL_ERROR "a failed start wrote files: ${written}")
endif()
