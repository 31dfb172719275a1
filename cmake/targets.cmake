# The kinds of target that this project has.

set(ZORV_DIST "${PROJECT_BINARY_DIR}/dist")
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")
set(CMAKE_SHARED_LIBRARY_PREFIX "")

# Everything that ./dev run and the tests find installed.
add_custom_target(installation ALL)

# zorv_library(name SOURCES ... LINK ...): one layer, and the layers and libraries that it may use.
function(zorv_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LINK")
  add_library(${name} STATIC ${arg_SOURCES})
  target_link_libraries(${name} PUBLIC ${arg_LINK})
endfunction()

# zorv_program(name SOURCES ... LINK ...): a console program for development, in build/bin.
function(zorv_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LINK")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LINK})
endfunction()

# Ships a library or program: gives it a version resource and puts a stripped copy in build/dist,
# which must import only Windows' own DLLs and have DEP and ASLR on.
# The copy in build/bin keeps its symbols for addr2line.
function(zorv_deliverable target description)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(file_type VFT_APP)
    set(extension exe)
  else()
    set(file_type VFT_DLL)
    set(extension dll)
  endif()
  string(REPLACE "." "," version_fields "${PROJECT_VERSION}")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/version.rc.in" ${target}_version.rc @ONLY)
  target_sources(${target} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory "${ZORV_DIST}"
    COMMAND ${CMAKE_STRIP} -o "${ZORV_DIST}/${target}.${extension}" $<TARGET_FILE:${target}>
    COMMAND "${PROJECT_SOURCE_DIR}/scripts/check-deliverable" ${CMAKE_OBJDUMP}
            "${ZORV_DIST}/${target}.${extension}"
    BYPRODUCTS "${ZORV_DIST}/${target}.${extension}")
  add_dependencies(installation ${target})
endfunction()

# Ships a file of the current folder as build/dist/<destination>.
function(zorv_ship_file source destination)
  configure_file("${source}" "${ZORV_DIST}/${destination}" COPYONLY)
endfunction()

# zorv_test(name LABEL label SOURCES ... [LINK ...] [PER_CASE] [SERVICE script] [TIMEOUT seconds])
#
# A GoogleTest program. Each of its suites is one CTest test in an installation of its own; with
# PER_CASE each case is. SERVICE names a native stand-in server (see scripts/installation.py).
# Suites that cut operations at every card command, named "Interrupted..." or "...Interruption",
# also have the label "interruption".
function(zorv_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "PER_CASE" "LABEL;SERVICE;TIMEOUT" "SOURCES;LINK")
  zorv_program(${name} SOURCES ${arg_SOURCES} LINK ${arg_LINK} test_main)
  target_compile_options(${name} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:-O1>")
  if(NOT TARGET ${arg_LABEL}_tests)
    add_custom_target(${arg_LABEL}_tests DEPENDS installation)
  endif()
  add_dependencies(${arg_LABEL}_tests ${name})

  set(run "${PROJECT_SOURCE_DIR}/scripts/run" --test)
  if(arg_SERVICE)
    cmake_path(ABSOLUTE_PATH arg_SERVICE)
    list(APPEND run --service "${arg_SERVICE}")
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  find_tests(tests ${arg_PER_CASE} ${arg_SOURCES})
  foreach(test IN LISTS tests)
    add_test(NAME ${arg_LABEL}.${test} COMMAND ${run} $<TARGET_FILE:${name}>
      "--gtest_filter=${test}:${test}.*:*/${test}.*:*/${test}/*")
    set(labels ${arg_LABEL})
    if(test MATCHES "^(Interrupted[A-Za-z0-9]*|[A-Za-z0-9]*Interruption)(\\.|$)")
      list(APPEND labels interruption)
      if(NOT TARGET interruption_tests)
        add_custom_target(interruption_tests DEPENDS installation)
      endif()
      add_dependencies(interruption_tests ${name})
    endif()
    list(REMOVE_DUPLICATES labels)
    set_tests_properties(${arg_LABEL}.${test} PROPERTIES LABELS "${labels}" TIMEOUT ${arg_TIMEOUT})
  endforeach()
endfunction()

# Reads the tests' names from their sources, which is far quicker than asking each program under
# Wine. ./dev test configures anew each time, so the list is never stale.
function(find_tests result per_case)
  set(names "")
  foreach(source IN LISTS ARGN)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    file(READ "${source}" text)
    string(REGEX MATCHALL "\nTEST(_F|_P)?\\([A-Za-z0-9_]+,[ \n]+[A-Za-z0-9_]+" cases "${text}")
    list(FILTER cases EXCLUDE REGEX "DISABLED_")
    if(per_case)
      list(TRANSFORM cases REPLACE ".*\\((.+),[ \n]+(.+)" "\\1.\\2")
    else()
      list(TRANSFORM cases REPLACE ".*\\((.+),.*" "\\1")
    endif()
    list(APPEND names ${cases})
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${result} ${names} PARENT_SCOPE)
endfunction()

# zorv_bench(name SOURCES ... LINK ...): the program behind ./dev bench <name>.
add_custom_target(all_bench)
function(zorv_bench name)
  zorv_program(${name}_bench ${ARGN})
  add_dependencies(all_bench ${name}_bench)
endfunction()
