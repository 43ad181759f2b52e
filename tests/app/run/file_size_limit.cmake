# The program under a file-size limit (ulimit -f) too small for its picture:
# the write fails with "File too large" and the run says so and exits 1,
# instead of the signal ending the program with our temporary left behind;
# the picture that was there is kept. The smallest window still writes a
# picture far past the limit.
# Arguments: -DKESTROVA=<program> -DWORK=<scratch folder>
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/home/Documents" "${WORK}/config" "${WORK}/shots")
file(WRITE "${WORK}/shots/shot.png" "old picture")

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env HOME=${WORK}/home XDG_CONFIG_HOME=${WORK}/config XDG_DATA_HOME=${WORK}/data
          XDG_DOCUMENTS_DIR=${WORK}/home/Documents KVX_SHADOWS=0 KVX_AO=0 KVX_WINDOW_SIZE=960x600 KVX_SCREENSHOT=${WORK}/shots/shot.png
          sh -c "ulimit -f 4 && exec \"$0\"" "${KESTROVA}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 600)  # generous: frames are slow on a loaded machine
if(NOT rc EQUAL 1 OR NOT err STREQUAL "screenshot failed: File too large (os error 27)\n")
  message(FATAL_ERROR "run past the file-size limit: exit '${rc}', stderr '${err}'")
endif()
file(READ "${WORK}/shots/shot.png" kept)
if(NOT kept STREQUAL "old picture")
  message(FATAL_ERROR "the old picture was not kept: '${kept}'")
endif()
file(GLOB left LIST_DIRECTORIES true "${WORK}/shots/.*")
if(left)
  message(FATAL_ERROR "a temporary was left: ${left}")
endif()
