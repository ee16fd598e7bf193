# cmake -DMIME_TOOL=<program> -DIN=<entry.in> -DOUT=<entry> -DTELVOZIP_PROGRAM=... -DTELVO_ICON=...
#   -P WriteDesktopEntry.cmake
# Fills a desktop entry's @TELVOZIP_MIME_TYPES@ with what MIME_TOOL prints
# (the archive kinds' types) and its other @VARIABLES@ from the command line.
execute_process(COMMAND ${MIME_TOOL} OUTPUT_VARIABLE TELVOZIP_MIME_TYPES RESULT_VARIABLE status
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0 OR TELVOZIP_MIME_TYPES STREQUAL "")
  message(FATAL_ERROR "${MIME_TOOL} gave no MIME types (${status})")
endif()
configure_file(${IN} ${OUT} @ONLY)
