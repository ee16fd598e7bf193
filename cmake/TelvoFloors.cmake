# telvo_include_floor(<name> <target> FORBIDDEN <folders...> [SKIP <names...>]
#                     [HINT <text>] COMMENT <text>):
# no file under the calling folder includes a header of the FORBIDDEN
# folders (cmake/CheckIncludeFloors.cmake, which says what SKIP and HINT
# do). Checked by the target <name> whenever a file under the folder
# changes, before <target> is built.
function(telvo_include_floor name target)
  cmake_parse_arguments(F "" "HINT;COMMENT" "FORBIDDEN;SKIP" ${ARGN})
  string(JOIN "," forbidden ${F_FORBIDDEN})
  set(args -DFOLDER=${CMAKE_CURRENT_SOURCE_DIR} -DFORBIDDEN=${forbidden})
  if(F_SKIP)
    string(JOIN "," skip ${F_SKIP})
    list(APPEND args -DSKIP=${skip})
  endif()
  if(F_HINT)
    list(APPEND args "-DHINT=${F_HINT}")
  endif()
  file(GLOB_RECURSE files CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(script ${PROJECT_SOURCE_DIR}/cmake/CheckIncludeFloors.cmake)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/include_floors.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} ${args} -DSTAMP=${stamp} -P ${script}
    DEPENDS ${files} ${script}
    COMMENT "${F_COMMENT}"
    VERBATIM)
  add_custom_target(${name} DEPENDS ${stamp})
  add_dependencies(${target} ${name})
endfunction()
