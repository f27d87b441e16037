# Build-time half of vemixsfx_add_program(): reads the request the function
# wrote (REQUEST, a file of set() lines), gathers the input and runs sfxbuild.
#   VEMIXSFX_MODE     FOLDER, FILES or INSTALL_TREE
#   VEMIXSFX_ITEMS    the folder; the files and folders; or paths in the install tree
#   VEMIXSFX_STAGE    a scratch folder of the target's own
#   VEMIXSFX_OUTPUT   the program to write
#   VEMIXSFX_ARGS     sfxbuild's options
#   VEMIXSFX_BINARY_DIR, VEMIXSFX_CONFIG  the build tree to install (INSTALL_TREE)
#   VEMIXSFX_WATCH    files the options name, whose changes rebuild the program
include("${REQUEST}")

# Copies each item (file or folder) into `into` under its own name; a folder
# keeps its contents. file(COPY) keeps the times, so the stamp below and the
# program's stored times follow the sources, not the copy.
function(vemixsfx_gather into base)
  file(MAKE_DIRECTORY "${into}")
  foreach(item IN LISTS ARGN)
    if(NOT IS_ABSOLUTE "${item}")
      set(item "${base}/${item}")
    endif()
    if(NOT EXISTS "${item}")
      message(FATAL_ERROR "vemixsfx: ${item} does not exist")
    endif()
    file(COPY "${item}" DESTINATION "${into}")
  endforeach()
endfunction()

set(stage "${VEMIXSFX_STAGE}")
if(VEMIXSFX_MODE STREQUAL "FOLDER")
  set(input "${VEMIXSFX_ITEMS}")
elseif(VEMIXSFX_MODE STREQUAL "FILES")
  file(REMOVE_RECURSE "${stage}/files")
  vemixsfx_gather("${stage}/files" "${VEMIXSFX_SOURCE_DIR}" ${VEMIXSFX_ITEMS})
  set(input "${stage}/files")
else()
  # A fresh install each time, so that a file the project no longer installs
  # is not packed; the copies keep their times, which the stamp compares.
  file(REMOVE_RECURSE "${stage}/tree" "${stage}/files")
  set(config)
  if(VEMIXSFX_CONFIG)
    set(config --config "${VEMIXSFX_CONFIG}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${VEMIXSFX_BINARY_DIR}" --prefix "${stage}/tree" ${config}
                  OUTPUT_QUIET RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "vemixsfx: installing ${VEMIXSFX_BINARY_DIR} into ${stage}/tree failed")
  endif()
  set(input "${stage}/tree")
  if(VEMIXSFX_ITEMS)
    vemixsfx_gather("${stage}/files" "${stage}/tree" ${VEMIXSFX_ITEMS})
    set(input "${stage}/files")
  endif()

  # The install tree has no file-level dependencies: the program is rebuilt
  # only when the staged files (names, sizes, times) or the options change.
  # Folders are made anew at each install: only their names count.
  file(GLOB_RECURSE staged LIST_DIRECTORIES true RELATIVE "${input}" "${input}/*")
  list(SORT staged)
  set(listing "${VEMIXSFX_ARGS}\n")
  foreach(path IN LISTS staged)
    if(IS_DIRECTORY "${input}/${path}")
      string(APPEND listing "${path}/\n")
    else()
      file(TIMESTAMP "${input}/${path}" time "%s" UTC)
      file(SIZE "${input}/${path}" size)
      string(APPEND listing "${path} ${size} ${time}\n")
    endif()
  endforeach()
  # The files options name (information text, icon, stub).
  foreach(path IN LISTS VEMIXSFX_WATCH)
    file(TIMESTAMP "${path}" time "%s" UTC)
    string(APPEND listing "${path} ${time}\n")
  endforeach()
  set(stamp "${stage}/inputs.txt")
  if(EXISTS "${VEMIXSFX_OUTPUT}" AND EXISTS "${stamp}")
    file(READ "${stamp}" previous)
    if(previous STREQUAL listing)
      message(STATUS "vemixsfx: ${VEMIXSFX_OUTPUT} is up to date")
      return()
    endif()
  endif()
  file(REMOVE "${stamp}")
endif()

execute_process(COMMAND "${VEMIXSFX_SFXBUILD}" -f -o "${VEMIXSFX_OUTPUT}" ${VEMIXSFX_ARGS} -- "${input}"
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "vemixsfx: sfxbuild could not make ${VEMIXSFX_OUTPUT}")
endif()
if(DEFINED stamp)
  file(WRITE "${stamp}" "${listing}")
endif()
