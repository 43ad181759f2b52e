# scripts/run as a user calls it, from another folder with a project named by
# a relative path: the project found there is the one the program opens (a
# screenshot run reports what it drew), and running installs only what running
# needs. The script's installing and building are stood in for (a checkout
# copy whose scripts/deps and cmake only note their arguments, and whose build
# folder holds the built program), so only its own steps run.
# Arguments: -DKESTROVA=<program> -DSCRIPTS=<scripts folder> -DPROJECT=<a .kvx> -DWORK=<scratch folder>
file(REMOVE_RECURSE "${WORK}")
set(checkout "${WORK}/checkout")
file(MAKE_DIRECTORY "${WORK}/home/Documents" "${WORK}/config" "${WORK}/bin" "${WORK}/user/projects"
     "${checkout}/scripts" "${checkout}/build/app")
file(COPY "${SCRIPTS}/run" DESTINATION "${checkout}/scripts")
file(CREATE_LINK "${KESTROVA}" "${checkout}/build/app/kestrova" SYMBOLIC)
foreach(stand_in "${checkout}/scripts/deps" "${WORK}/bin/cmake")
  get_filename_component(name "${stand_in}" NAME)
  file(WRITE "${stand_in}" "#!/bin/sh\necho \"${name} $*\" >>\"${WORK}/calls\"\n")
  file(CHMOD "${stand_in}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endforeach()

# The project with every node hidden: nothing to draw, where the start-up
# scene the program falls back on has three shapes.
file(READ "${PROJECT}" text)
string(REPLACE "\"visible\": true" "\"visible\": false" text "${text}")
file(WRITE "${WORK}/user/projects/hidden.kvx" "${text}")

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env PATH=${WORK}/bin:$ENV{PATH} HOME=${WORK}/home XDG_CONFIG_HOME=${WORK}/config
          XDG_DATA_HOME=${WORK}/data XDG_DOCUMENTS_DIR=${WORK}/home/Documents KVX_SHADOWS=0 KVX_AO=0
          KVX_WINDOW_SIZE=960x600 KVX_SCREENSHOT=${WORK}/shot.png
          ../checkout/scripts/run projects/hidden.kvx
  WORKING_DIRECTORY "${WORK}/user"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 600)  # generous: frames are slow on a loaded machine
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "scripts/run ended with ${rc}\nstdout: ${out}\nstderr: ${err}")
endif()
file(READ "${WORK}/shot.txt" report)
if(NOT report MATCHES "^primitives=0 instructions=1 ")
  message(FATAL_ERROR "the project named from the caller's folder was not opened: '${report}'")
endif()

# Installing for a run leaves the test tools out; the build leaves the tests out.
file(READ "${WORK}/calls" calls)
if(NOT calls MATCHES "^deps \ncmake [^\n]*-DKVX_TESTS=OFF[^\n]*\ncmake --build [^\n]*--target kestrova\n$")
  message(FATAL_ERROR "unexpected installing and building steps:\n${calls}")
endif()
