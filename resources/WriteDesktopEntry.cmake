# cmake -DIN=<entry.in> -DOUT=<entry> -DPROGRAM=<path> -DTELVO_ICON=<path>
#       [-DMIME_TOOL=<program>] -P WriteDesktopEntry.cmake
# Writes a desktop entry from IN: @PROGRAM_EXEC@ becomes PROGRAM as one
# argument of the Exec key, quoted where its path asks for it (a build
# folder may lie under "my clone/"), and @TELVOZIP_MIME_TYPES@ what
# MIME_TOOL prints (the archive kinds' types).
if(MIME_TOOL)
  execute_process(COMMAND ${MIME_TOOL} OUTPUT_VARIABLE TELVOZIP_MIME_TYPES RESULT_VARIABLE status
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR TELVOZIP_MIME_TYPES STREQUAL "")
    message(FATAL_ERROR "${MIME_TOOL} gave no MIME types (${status})")
  endif()
endif()

# The Exec quoting of the desktop entry format: an argument holding a
# reserved character goes in double quotes with " ` $ \ escaped; then the
# key's own string escape doubles every backslash, and "%" is doubled so
# that it is never a field code.
if(PROGRAM MATCHES "[\n\r]")
  message(FATAL_ERROR "A desktop entry cannot start a program whose path holds a line break: ${PROGRAM}")
endif()
set(quote FALSE)
foreach(reserved " " "\t" "\"" "'" "\\" ">" "<" "~" "|" "&" ";" "$" "*" "?" "#" "(" ")" "`")
  string(FIND "${PROGRAM}" "${reserved}" at)
  if(NOT at EQUAL -1)
    set(quote TRUE)
  endif()
endforeach()
set(PROGRAM_EXEC "${PROGRAM}")
if(quote)
  string(REPLACE "\\" "\\\\" PROGRAM_EXEC "${PROGRAM_EXEC}")
  string(REPLACE "\"" "\\\"" PROGRAM_EXEC "${PROGRAM_EXEC}")
  string(REPLACE "`" "\\`" PROGRAM_EXEC "${PROGRAM_EXEC}")
  string(REPLACE "$" "\\$" PROGRAM_EXEC "${PROGRAM_EXEC}")
  set(PROGRAM_EXEC "\"${PROGRAM_EXEC}\"")
  string(REPLACE "\\" "\\\\" PROGRAM_EXEC "${PROGRAM_EXEC}")
endif()
string(REPLACE "%" "%%" PROGRAM_EXEC "${PROGRAM_EXEC}")
# Icon is a plain string value: only its backslashes are escaped.
string(REPLACE "\\" "\\\\" TELVO_ICON "${TELVO_ICON}")
configure_file("${IN}" "${OUT}" @ONLY)
