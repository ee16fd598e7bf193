# No core shows a box: outside the windows (ui/ folders and files that
# include Qt), the tests and the programs' mains, no file calls
# platform::showMessage. A core tells and asks its caller (platform/prompts.h)
# and the window shows what it was told. Fails naming each file and line.
#
#   cmake -DROOT=<source dir> -DFOLDERS=common,platform,calendar [-DSTAMP=<file>] -P CheckCoreBoxes.cmake
#
# FOLDERS: top folders under ROOT, comma-separated. platform/hooks.h and
# hooks.cpp, where the hook itself lives, are left out. STAMP is touched
# when nothing is found.
if(NOT ROOT OR NOT FOLDERS)
  message(FATAL_ERROR "CheckCoreBoxes: ROOT and FOLDERS are needed")
endif()
string(REPLACE "," ";" folders "${FOLDERS}")
# A call, not a member of another class (a status bar's showMessage) nor a
# longer name.
set(call_pattern "(^|[^.>A-Za-z0-9_])showMessage[ \t]*\\(")
set(qt_pattern "^[ \t]*#[ \t]*include[ \t]*<Q")
set(found "")
foreach(folder IN LISTS folders)
  if(NOT IS_DIRECTORY "${ROOT}/${folder}")
    message(FATAL_ERROR "CheckCoreBoxes: no folder ${ROOT}/${folder}")
  endif()
  file(GLOB_RECURSE files LIST_DIRECTORIES false "${ROOT}/${folder}/*")
  list(SORT files)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH shown "${ROOT}" "${file}")
    if(NOT shown MATCHES "\\.(h|hh|hpp|hxx|c|cc|cpp|cxx|inc|ipp)$")
      continue()
    endif()
    if(shown MATCHES "(^|/)(ui|tests)/" OR shown MATCHES "(^|/)([^/]*_)?main\\.cpp$"
       OR shown MATCHES "^platform/hooks\\.(h|cpp)$")
      continue()
    endif()
    file(STRINGS "${file}" calls REGEX "${call_pattern}")
    if(NOT calls)
      continue()
    endif()
    file(STRINGS "${file}" qt REGEX "${qt_pattern}")
    if(qt)
      continue()  # a window outside a ui/ folder
    endif()
    foreach(line IN LISTS calls)
      string(STRIP "${line}" line)
      if(line MATCHES "^//")
        continue()
      endif()
      string(APPEND found "\n  ${shown}: ${line}")
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "Cores show message boxes:${found}\n"
                      "A core tells and asks through the prompts its caller gives (platform/prompts.h); "
                      "the window shows them.")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
