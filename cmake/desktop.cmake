# What the deliverables with windows need: pictures rendered from SVG, resource scripts, the
# manifest and language files.

find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ICOTOOL icotool REQUIRED)

# render_svg(output source [rsvg-convert options])
function(render_svg output source)
  cmake_path(ABSOLUTE_PATH source)
  # A drawing may borrow from its neighbours and take its colours from a style sheet.
  cmake_path(GET source PARENT_PATH folder)
  file(GLOB_RECURSE inputs "${folder}/*.svg" "${folder}/*.css")
  add_custom_command(OUTPUT "${output}" DEPENDS ${inputs} VERBATIM
    COMMAND ${RSVG_CONVERT} ${ARGN} -o "${output}" "${source}")
endfunction()

# zorv_png(name source.svg [style.css]): renders name.png, for zorv_resources in the same folder.
function(zorv_png name source)
  set(output "${CMAKE_CURRENT_BINARY_DIR}/${name}.png")
  list(TRANSFORM ARGN PREPEND "--stylesheet=${CMAKE_CURRENT_SOURCE_DIR}/")
  render_svg("${output}" "${source}" ${ARGN})
  set_property(DIRECTORY APPEND PROPERTY ZORV_ARTWORK "${output}")
endfunction()

# zorv_icon(name source.svg): renders name.ico in the usual sizes, likewise.
function(zorv_icon name source)
  set(stem "${CMAKE_CURRENT_BINARY_DIR}/${name}")
  foreach(size 16 24 32 48 64)
    render_svg("${stem}_${size}.png" "${source}" -w ${size} -h ${size})
    list(APPEND pictures "${stem}_${size}.png")
  endforeach()
  add_custom_command(OUTPUT "${stem}.ico" DEPENDS ${pictures} VERBATIM
    COMMAND ${ICOTOOL} --create -o "${stem}.ico" ${pictures})
  set_property(DIRECTORY APPEND PROPERTY ZORV_ARTWORK "${stem}.ico")
endfunction()

# zorv_resources(name script.rc...): resource scripts, which name the pictures rendered above by
# their bare file names. Every program or DLL that links `name`, also indirectly, gets them. Keep a
# binary's icons in one script: each script numbers their images from 1.
function(zorv_resources name)
  add_library(${name}_objects OBJECT ${ARGN})
  target_include_directories(${name}_objects PRIVATE "${CMAKE_CURRENT_BINARY_DIR}")
  get_directory_property(artwork ZORV_ARTWORK)
  set_property(SOURCE ${ARGN} APPEND PROPERTY OBJECT_DEPENDS ${artwork})
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE ${name}_objects $<TARGET_OBJECTS:${name}_objects>)
endfunction()

# zorv_desktop_program(name SOURCES ... LINK ...): a program with wWinMain and our manifest.
function(zorv_desktop_program name)
  zorv_program(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE desktop_manifest)
  target_link_options(${name} PRIVATE -mwindows -municode)
endfunction()

# zorv_language_file(name [LIBRARY] folder...): ships lang/<name>_1033.lng, collected from the
# folders' sources; LIBRARY writes the token library's kind of file, with its dialogs' texts.
function(zorv_language_file name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "LIBRARY" "" "")
  set(output "${ZORV_DIST}/lang/${name}_1033.lng")
  set(script "${PROJECT_SOURCE_DIR}/scripts/collect-texts")
  set(kinds "/*.cpp")
  set(options "")
  if(arg_LIBRARY)
    list(APPEND kinds "/*.rc" "/*.h")
    set(options "--library")
  endif()
  set(patterns "")
  foreach(folder IN LISTS arg_UNPARSED_ARGUMENTS)
    list(TRANSFORM kinds PREPEND "${folder}" OUTPUT_VARIABLE more)
    list(APPEND patterns ${more})
  endforeach()
  file(GLOB_RECURSE sources ${patterns})
  add_custom_command(OUTPUT "${output}" DEPENDS "${script}" ${sources} VERBATIM
    COMMAND "${script}" ${options} "${output}" ${sources})
  add_custom_target(${name}_language DEPENDS "${output}")
  add_dependencies(installation ${name}_language)
endfunction()
