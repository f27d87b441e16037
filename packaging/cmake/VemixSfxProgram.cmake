# vemixsfx_add_program(<target> OUTPUT <file.exe>
#     FOLDER <folder> | FILES <file|folder|target>... | INSTALL_TREE [<path>...]
#     [ALL] [DEPENDS <target or file>...]
#     [DESTINATION <folder> | HERE | SETUP <program>] [README]
#     [BANNER <text>] [INFO <text> | INFO_FILE <file>] [ICON <file.ico>]
#     [PRODUCT_NAME <text>] [PRODUCT_VERSION <text>] [FILE_VERSION <n.n.n.n>]
#     [COMPANY <text>] [DESCRIPTION <text>] [COPYRIGHT <text>]
#     [CODEPAGE <n|utf-8>] [ADMIN] [LEVEL <0-9>] [STUB win32|win64|<file>]
#     [OPTIONS <more sfxbuild options>...])
#
# Adds <target>, which makes the self-extracting program OUTPUT (relative to
# the current binary folder) from
#   FOLDER        a folder as it is;
#   FILES         files and folders (relative to the current source folder) and
#                 the files of executable targets, side by side in the archive;
#   INSTALL_TREE  what `cmake --install` puts into a scratch prefix: the whole
#                 tree, or only the paths given (relative to the prefix), each
#                 under its own name. Name in DEPENDS the targets the install needs.
# The program is rebuilt when its inputs change. Texts may hold backslashes
# written as "\\" or inside [[...]]: DESTINATION [[%LOCALAPPDATA%\Programs\App]].
function(_vemixsfx_quote out)
  set(text)
  foreach(item IN LISTS ARGN)
    string(APPEND text " [==[${item}]==]")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(vemixsfx_add_program target)
  # Keyword and the sfxbuild option it becomes.
  set(_VEMIXSFX_VALUE_OPTIONS
    DESTINATION --dest  SETUP --setup  BANNER --banner  INFO --info  INFO_FILE --info-file  ICON --icon
    PRODUCT_NAME --product-name  PRODUCT_VERSION --product-version  FILE_VERSION --file-version
    COMPANY --company  DESCRIPTION --description  COPYRIGHT --copyright  CODEPAGE --codepage
    LEVEL --level  STUB --stub)
  set(_VEMIXSFX_SWITCHES HERE --here  README --readme  ADMIN --admin)
  # Options naming files, taken relative to the current source folder and
  # rebuilding the program when they change.
  set(_VEMIXSFX_FILE_OPTIONS INFO_FILE ICON)
  set(switches ALL)
  set(values OUTPUT FOLDER)
  set(lists FILES INSTALL_TREE DEPENDS OPTIONS)
  foreach(pair_list _VEMIXSFX_VALUE_OPTIONS _VEMIXSFX_SWITCHES)
    set(pairs ${${pair_list}})
    while(pairs)
      list(POP_FRONT pairs key flag)
      if(pair_list STREQUAL "_VEMIXSFX_SWITCHES")
        list(APPEND switches ${key})
      else()
        list(APPEND values ${key})
      endif()
    endwhile()
  endforeach()
  cmake_parse_arguments(PARSE_ARGV 1 arg "${switches}" "${values}" "${lists}")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vemixsfx_add_program(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_OUTPUT)
    message(FATAL_ERROR "vemixsfx_add_program(${target}): OUTPUT is required")
  endif()
  set(install_tree FALSE)
  if(DEFINED arg_INSTALL_TREE OR "INSTALL_TREE" IN_LIST arg_KEYWORDS_MISSING_VALUES)
    set(install_tree TRUE)
  endif()
  set(modes 0)
  if(install_tree)
    set(modes 1)
  endif()
  foreach(given FOLDER FILES)
    if(DEFINED arg_${given})
      math(EXPR modes "${modes} + 1")
    endif()
  endforeach()
  if(NOT modes EQUAL 1)
    message(FATAL_ERROR "vemixsfx_add_program(${target}): give one of FOLDER, FILES or INSTALL_TREE")
  endif()

  # The tool of this package, wherever find_package() was called.
  cmake_path(SET sfxbuild NORMALIZE "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../../../bin/sfxbuild")
  set(stage "${CMAKE_CURRENT_BINARY_DIR}/${target}.vemixsfx")
  cmake_path(ABSOLUTE_PATH arg_OUTPUT BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" OUTPUT_VARIABLE output)
  set(stub "${VEMIXSFX_STUB}")
  if(DEFINED arg_STUB)
    set(stub "${arg_STUB}")
  endif()

  # sfxbuild's options, in the order of the tables above.
  set(args)
  set(depends)
  set(pairs ${_VEMIXSFX_VALUE_OPTIONS})
  while(pairs)
    list(POP_FRONT pairs key flag)
    if(key STREQUAL "STUB" OR NOT DEFINED arg_${key})
      continue()
    endif()
    set(value "${arg_${key}}")
    if(key IN_LIST _VEMIXSFX_FILE_OPTIONS)
      cmake_path(ABSOLUTE_PATH value BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
      list(APPEND depends "${value}")
    endif()
    list(APPEND args ${flag} "${value}")
  endwhile()
  set(pairs ${_VEMIXSFX_SWITCHES})
  while(pairs)
    list(POP_FRONT pairs key flag)
    if(arg_${key})
      list(APPEND args ${flag})
    endif()
  endwhile()
  if(NOT stub MATCHES "^win(32|64)$")
    cmake_path(ABSOLUTE_PATH stub BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND depends "${stub}")
  endif()
  list(APPEND args --stub "${stub}" ${arg_OPTIONS})

  # What the build step reads; file(GENERATE) puts in the targets' files.
  set(items)
  if(arg_FOLDER)
    set(mode FOLDER)
    cmake_path(ABSOLUTE_PATH arg_FOLDER BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" OUTPUT_VARIABLE items)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS "${items}/*")
    list(APPEND depends ${files})
  elseif(arg_FILES)
    set(mode FILES)
    foreach(item IN LISTS arg_FILES)
      if(TARGET ${item})
        list(APPEND items "$<TARGET_FILE:${item}>")
        list(APPEND depends ${item})
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH item BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
      list(APPEND items "${item}")
      if(IS_DIRECTORY "${item}")
        file(GLOB_RECURSE files CONFIGURE_DEPENDS "${item}/*")
        list(APPEND depends ${files})
      else()
        list(APPEND depends "${item}")
      endif()
    endforeach()
  else()
    set(mode INSTALL_TREE)
    set(items ${arg_INSTALL_TREE})
  endif()

  _vemixsfx_quote(q_items ${items})
  _vemixsfx_quote(q_args ${args})
  # Every input file: a file gone from a folder changes the request (the
  # globs are checked at each build), which rebuilds the program.
  _vemixsfx_quote(q_watch ${depends})
  set(request "${stage}/request-$<CONFIG>.cmake")
  file(GENERATE OUTPUT "${request}" CONTENT
"set(VEMIXSFX_MODE ${mode})
set(VEMIXSFX_ITEMS${q_items})
set(VEMIXSFX_ARGS${q_args})
set(VEMIXSFX_WATCH${q_watch})
set(VEMIXSFX_STAGE [==[${stage}]==])
set(VEMIXSFX_OUTPUT [==[${output}]==])
set(VEMIXSFX_SFXBUILD [==[${sfxbuild}]==])
set(VEMIXSFX_SOURCE_DIR [==[${CMAKE_CURRENT_SOURCE_DIR}]==])
set(VEMIXSFX_BINARY_DIR [==[${CMAKE_BINARY_DIR}]==])
set(VEMIXSFX_CONFIG [==[$<CONFIG>]==])
")
  set(run "${CMAKE_COMMAND}" -DREQUEST=${request} -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/VemixSfxStage.cmake")
  set(all)
  if(arg_ALL)
    set(all ALL)
  endif()
  if(mode STREQUAL "INSTALL_TREE")
    # Runs at every build; the script itself skips sfxbuild when nothing changed.
    add_custom_target(${target} ${all} COMMAND ${run} BYPRODUCTS "${output}" DEPENDS ${depends}
                      COMMENT "Making ${arg_OUTPUT} from the install tree" VERBATIM)
  else()
    add_custom_command(OUTPUT "${output}" COMMAND ${run} DEPENDS ${depends} "${request}" ${arg_DEPENDS}
                       "${sfxbuild}" COMMENT "Making ${arg_OUTPUT}" VERBATIM)
    add_custom_target(${target} ${all} DEPENDS "${output}")
  endif()
  if(arg_DEPENDS)
    foreach(dep IN LISTS arg_DEPENDS)
      if(TARGET ${dep})
        add_dependencies(${target} ${dep})
      endif()
    endforeach()
  endif()
endfunction()
