# The program end to end under a display: a screenshot run exits 0, writes the
# report line and a PNG of the framebuffer, and leaves the user's store alone;
# a run whose picture cannot be written says so and exits 1; an OpenGL older
# than 4.3 ends the program with one error line.
# Arguments: -DKESTROVA=<program> -DWORK=<scratch folder> -DCASE=<case>; the
# cases (start, stress, ron_name, unwritable, old_gl) are separate tests so
# that they run side by side.
# Each run ends by itself after its frames; the limit is only there for a hung
# run, and is generous since frames on a loaded machine take many times longer.
set(patience 600)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/home/Documents" "${WORK}/config/kestrova" "${WORK}/shots")
set(user_store "${WORK}/config/kestrova/settings.ron")
set(user_text "{\"app\":\"(shadows:false)\"}")
file(WRITE "${user_store}" "${user_text}")

set(env HOME=${WORK}/home XDG_CONFIG_HOME=${WORK}/config XDG_DATA_HOME=${WORK}/data
        XDG_DOCUMENTS_DIR=${WORK}/home/Documents KVX_SHADOWS=0)
# The cases that check only where the picture goes trace the smallest demo
# scene without occlusion, in the smallest window: the thirty frames of a run
# are nearly all of its cost. Only the start case draws at full size.
set(small_window KVX_WINDOW_SIZE=960x600)
set(small_scene KVX_AO=0 KVX_STRESS=1 ${small_window})

if(CASE STREQUAL "start")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${env} KVX_SCREENSHOT=${WORK}/shots/shot.png "${KESTROVA}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT ${patience})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "screenshot run ended with ${rc}\nstdout: ${out}\nstderr: ${err}")
  endif()
  if(NOT err STREQUAL "")
    message(FATAL_ERROR "screenshot run wrote to standard error: ${err}")
  endif()

  file(READ "${WORK}/shots/shot.txt" report)
  if(NOT report MATCHES "^primitives=[0-9]+ instructions=[0-9]+ avg_frame_ms=[0-9]+\\.[0-9][0-9]\n$")
    message(FATAL_ERROR "unexpected report: '${report}'")
  endif()
  if(NOT report MATCHES "^primitives=3 instructions=9 ")
    message(FATAL_ERROR "the start-up scene should give 3 primitives and 9 instructions: '${report}'")
  endif()

  # PNG signature, then IHDR: width and height (big-endian), bit depth 8, colour type 6 (RGBA).
  file(READ "${WORK}/shots/shot.png" head HEX LIMIT 26)
  string(SUBSTRING "${head}" 0 16 signature)
  string(SUBSTRING "${head}" 32 8 width_hex)
  string(SUBSTRING "${head}" 40 8 height_hex)
  string(SUBSTRING "${head}" 48 4 depth_type)
  math(EXPR width "0x${width_hex}")
  math(EXPR height "0x${height_hex}")
  if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT depth_type STREQUAL "0806")
    message(FATAL_ERROR "not an 8-bit RGBA PNG: ${head}")
  endif()
  if(NOT width EQUAL 1600 OR NOT height EQUAL 960)
    message(FATAL_ERROR "picture is ${width} x ${height}, the framebuffer is 1600 x 960")
  endif()

  # The user's store is untouched; the run kept its own beside the picture.
  file(READ "${user_store}" after)
  if(NOT after STREQUAL user_text)
    message(FATAL_ERROR "the user's store changed: ${after}")
  endif()
  file(GLOB_RECURSE config_files LIST_DIRECTORIES false "${WORK}/config/*")
  if(NOT config_files STREQUAL "${user_store}")
    message(FATAL_ERROR "the run wrote into the user's settings folder: ${config_files}")
  endif()
  if(NOT EXISTS "${WORK}/shots/shot.ron")
    message(FATAL_ERROR "the run's own store is missing")
  endif()
  file(READ "${WORK}/shots/shot.ron" run_store)
  if(run_store MATCHES "\"app\"")
    message(FATAL_ERROR "a screenshot run stored its settings: ${run_store}")
  endif()

elseif(CASE STREQUAL "stress")
  # A demo scene chosen by its variable replaces the start-up document.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${env} KVX_AO=0 KVX_STRESS=16 ${small_window} KVX_SCREENSHOT=${WORK}/shots/stress.png "${KESTROVA}"
    RESULT_VARIABLE rc_stress OUTPUT_VARIABLE out_stress ERROR_VARIABLE err_stress TIMEOUT ${patience})
  if(NOT rc_stress EQUAL 0)
    message(FATAL_ERROR "stress scene run ended with ${rc_stress}\nstderr: ${err_stress}")
  endif()
  file(READ "${WORK}/shots/stress.txt" stress_report)
  if(NOT stress_report MATCHES "^primitives=16 instructions=48 ")
    message(FATAL_ERROR "KVX_STRESS=16 should show 16 primitives in 48 instructions: '${stress_report}'")
  endif()

elseif(CASE STREQUAL "ron_name")
  # A picture named with the store's extension is not replaced by the run's store.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${env} ${small_scene} KVX_SCREENSHOT=${WORK}/shots/picture.ron "${KESTROVA}"
    RESULT_VARIABLE rc_ron OUTPUT_VARIABLE out_ron ERROR_VARIABLE err_ron TIMEOUT ${patience})
  file(READ "${WORK}/shots/picture.ron" ron_head HEX LIMIT 8)
  if(NOT rc_ron EQUAL 0 OR NOT ron_head STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "picture.ron: exit ${rc_ron}, starts with ${ron_head}, stderr '${err_ron}'")
  endif()

elseif(CASE STREQUAL "unwritable")
  # A picture that cannot be written: one line on standard error, exit code 1.
  # Its folder is a file: a missing folder would be made by the run's store
  # when a slow run saves it (every 30 s) before the capture.
  file(WRITE "${WORK}/not-a-folder" "")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${env} ${small_scene} KVX_SCREENSHOT=${WORK}/not-a-folder/shot.png "${KESTROVA}"
    RESULT_VARIABLE rc2 OUTPUT_VARIABLE out2 ERROR_VARIABLE err2 TIMEOUT ${patience})
  if(NOT rc2 EQUAL 1 OR NOT err2 MATCHES "^screenshot failed: [^\n]*\n$")
    message(FATAL_ERROR "failed capture: exit ${rc2}, stderr '${err2}'")
  endif()

elseif(CASE STREQUAL "old_gl")
  # An OpenGL older than 4.3 (Mesa told to offer 3.3): one line "Error: …", exit 1.
  # The screenshot variable ends the run should a driver ignore the override.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${env} MESA_GL_VERSION_OVERRIDE=3.3 KVX_SCREENSHOT=${WORK}/old-gl/shot.png
            "${KESTROVA}"
    RESULT_VARIABLE rc3 OUTPUT_VARIABLE out3 ERROR_VARIABLE err3 TIMEOUT ${patience})
  if(rc3 EQUAL 0 AND EXISTS "${WORK}/old-gl/shot.png")
    message(STATUS "this driver ignores MESA_GL_VERSION_OVERRIDE; the old-GL case is not checked")
  elseif(NOT rc3 EQUAL 1 OR NOT err3 MATCHES "^Error: [^\n]+\n$")
    message(FATAL_ERROR "old OpenGL: exit ${rc3}, stderr '${err3}'")
  endif()

else()
  message(FATAL_ERROR "unknown case '${CASE}'")
endif()
