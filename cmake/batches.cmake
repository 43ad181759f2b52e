# Unity builds: the large targets compile their sources in batches, so the
# headers every source includes are parsed once per batch instead of once per
# source. Parsing is most of a unit's compile time here, and the page faults of
# a compiler's memory cost much on our build machines. Off for day-to-day work
# on one file if a batch's rebuild gets in the way.
option(KVX_UNITY "Compile the large targets' sources in batches" ON)
# Sixteen sources a batch by default; a target whose sources spend their time
# in code generation rather than parsing passes a smaller batch, so its
# longest batch does not hold up the build.
set(KVX_UNITY_BATCH 16 CACHE STRING "Sources a batch holds, for the targets that take the default")
function(kvx_unity target)
  if(KVX_UNITY)
    set(batch ${KVX_UNITY_BATCH})
    if(ARGC GREATER 1)
      set(batch ${ARGV1})
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  endif()
  if(KVX_SOURCES_ALONE)
    # Once the folder has given the target all its sources and settings (a
    # deferred call reads its arguments when it runs, hence the EVAL).
    cmake_language(EVAL CODE "cmake_language(DEFER CALL kvx_sources_alone [[${target}]])")
  endif()
endfunction()

# In a batch a source sees whatever the sources before it included, so one
# that misses an include still compiles there and fails the day its batch
# changes or batches are off. This check compiles every batched source on its
# own, with the target's settings, for the compiler's diagnostics only
# (scripts/syntax_only leaves an empty object behind), as the target
# <target>_alone of each batched library and test program, and sources_alone
# for all of them; scripts/test checks those that no earlier check passed
# (scripts/sources_alone, which keeps what passed in scripts/sources_alone.checked).
option(KVX_SOURCES_ALONE "Add the target sources_alone: every batched source compiled on its own" OFF)
# Named here, where this file lies: the check's own test includes this file
# into a small project of its own.
set(KVX_SYNTAX_ONLY "${CMAKE_CURRENT_LIST_DIR}/../scripts/syntax_only")
if(KVX_SOURCES_ALONE)
  add_custom_target(sources_alone)
endif()
function(kvx_sources_alone target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(unity ${target} UNITY_BUILD)
  if(NOT unity)
    return()  # every source is compiled on its own already
  endif()
  get_target_property(batch ${target} UNITY_BUILD_BATCH_SIZE)
  set(alone "")
  set(checks_one OFF)
  set(batched 0)
  foreach(src ${sources})
    get_source_file_property(skip ${src} SKIP_UNITY_BUILD_INCLUSION)
    if(src MATCHES "\\.cpp$" AND NOT skip)
      # The first source of a batch is compiled as it would be on its own.
      math(EXPR at "${batched} % ${batch}")
      math(EXPR batched "${batched} + 1")
      if(NOT at EQUAL 0)
        list(APPEND alone ${src})
        set(checks_one ON)
      endif()
    elseif(NOT src MATCHES "\\.cpp$")
      list(APPEND alone ${src})  # generated headers and the like, built by their own rules
    endif()
  endforeach()
  if(NOT checks_one)
    return()  # no batch holds a second source
  endif()
  add_library(${target}_alone OBJECT EXCLUDE_FROM_ALL ${alone})
  target_include_directories(${target}_alone PRIVATE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
  target_compile_definitions(${target}_alone PRIVATE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
  target_compile_options(${target}_alone PRIVATE $<TARGET_PROPERTY:${target},COMPILE_OPTIONS>)
  target_link_libraries(${target}_alone PRIVATE $<TARGET_PROPERTY:${target},LINK_LIBRARIES>)
  set_target_properties(${target}_alone PROPERTIES
    CXX_COMPILER_LAUNCHER "sh;${KVX_SYNTAX_ONLY}")
  add_dependencies(sources_alone ${target}_alone)
endfunction()
