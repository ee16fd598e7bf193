# The floors of the tree: a folder below the programs' folders includes none
# of their headers. Fails naming each file and include line that does.
#
#   cmake -DFOLDER=<dir> -DFORBIDDEN=calendar,organizer [-DSTAMP=<file>] -P CheckIncludeFloors.cmake
#
# FORBIDDEN: top folders, comma-separated; "#include" lines of C and C++
# sources and headers under FOLDER are read, also those reaching up with
# "../". STAMP is touched when nothing is found, for the build to know.
if(NOT FOLDER OR NOT FORBIDDEN)
  message(FATAL_ERROR "CheckIncludeFloors: FOLDER and FORBIDDEN are needed")
endif()
if(NOT IS_DIRECTORY "${FOLDER}")
  message(FATAL_ERROR "CheckIncludeFloors: no folder ${FOLDER}")
endif()
string(REPLACE "," "|" alternatives "${FORBIDDEN}")
set(pattern "^[ \t]*#[ \t]*include[ \t]*[<\"](\\.\\./)*(${alternatives})/")
file(GLOB_RECURSE files LIST_DIRECTORIES false "${FOLDER}/*")
list(SORT files)
set(found "")
foreach(file IN LISTS files)
  if(NOT file MATCHES "\\.(h|hh|hpp|hxx|c|cc|cpp|cxx|inc|ipp)$")
    continue()
  endif()
  file(STRINGS "${file}" lines REGEX "${pattern}")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    file(RELATIVE_PATH shown "${FOLDER}" "${file}")
    string(APPEND found "\n  ${shown}: ${line}")
  endforeach()
endforeach()
if(found)
  get_filename_component(name "${FOLDER}" NAME)
  message(FATAL_ERROR "${name}/ includes headers of the folders above it (${FORBIDDEN}):${found}\n"
                      "Code over a program's data lives in that program's folder (its ui/ for windows).")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
