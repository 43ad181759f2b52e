# Run after a test program is linked: writes the ctest file that runs each
# suite of the program matching FILTER as one test, its tests one after
# another in one process, and each test of the parameterised families
# matching FAMILIES with all its cases in one process (see kvx_discover_tests
# in tests/CMakeLists.txt).
# -D EXE=<program> -D FILTER=<gtest filter> [-D FAMILIES=<gtest filter>] -D OUT=<ctest file>
#   -D WORKDIR=<folder the tests run in> -D TIMEOUT=<seconds a suite may take>

# The program's listing of the tests a filter lets through, a line an item:
# a suite on a line of its own ("Suite."), then its tests indented below it.
function(list_tests filter out)
  # It runs when the program is linked, inside a build whose compilers may
  # have allocator settings of their own (scripts/test): like every run of a
  # test program, it takes the allocator's defaults.
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=GLIBC_TUNABLES --unset=LD_PRELOAD
                          "${EXE}" --gtest_list_tests "--gtest_filter=${filter}" WORKING_DIRECTORY "${WORKDIR}"
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc TIMEOUT 60)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${EXE} could not list its tests (${rc}):\n${listing}${errors}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

set(names "")
list_tests("${FILTER}" lines)
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\.$")
    list(APPEND names "${CMAKE_MATCH_1}.*")
  elseif(line MATCHES "^[^ ]")
    message(FATAL_ERROR "${EXE}: a suite the filter lets through is not one to run whole: ${line}")
  endif()
endforeach()
if(FAMILIES)
  list_tests("${FAMILIES}" lines)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ]+)\\.$")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([A-Za-z_][A-Za-z0-9_]*)/")
      list(APPEND names "${suite}.${CMAKE_MATCH_1}/*")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
endif()

set(script "")
foreach(name IN LISTS names)
  string(APPEND script "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${name}]==])\n"
                       "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${TIMEOUT}"
                       " WORKING_DIRECTORY [==[${WORKDIR}]==])\n")
endforeach()
file(WRITE "${OUT}" "${script}")
