# The floors of the tree: a folder below others (platform/ below the
# programs' folders, the archive engine below the kinds) includes none of
# their headers. Fails naming each file and include line that does.
#
#   cmake -DFOLDER=<dir> -DFORBIDDEN=calendar,organizer [-DSKIP=tests] [-DHINT=<text>]
#         [-DSTAMP=<file>] -P CheckIncludeFloors.cmake
#
# FORBIDDEN: folders of the tree, comma-separated ("archive/kinds" too);
# "#include" lines of C and C++ sources and headers under FOLDER are read,
# also those reaching up with "../". SKIP: names of folders under FOLDER,
# at any depth, whose files are not read (tests that take the folders above
# as sample input). HINT replaces the advice after the list. STAMP is
# touched when nothing is found, for the build to know.
cmake_policy(VERSION 3.25)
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
string(REPLACE "," ";" skipped "${SKIP}")
set(found "")
foreach(file IN LISTS files)
  if(NOT file MATCHES "\\.(h|hh|hpp|hxx|c|cc|cpp|cxx|inc|ipp)$")
    continue()
  endif()
  file(RELATIVE_PATH relative "${FOLDER}" "${file}")
  string(REPLACE "/" ";" parts "${relative}")
  list(POP_BACK parts)
  set(skip FALSE)
  foreach(part IN LISTS parts)
    if(part IN_LIST skipped)
      set(skip TRUE)
    endif()
  endforeach()
  if(skip)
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
  if(NOT HINT)
    set(HINT "Code over a program's data lives in that program's folder (its ui/ for windows).")
  endif()
  message(FATAL_ERROR "${name}/ includes headers of the folders above it (${FORBIDDEN}):${found}\n${HINT}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
