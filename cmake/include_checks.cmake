# What the include checks of core/ and ui/ share: reading a file's quoted includes, the rule for
# private headers, and running a check again at build time.

# The headers `file` includes with quotes, in order, into `out`.
function(mirn_quoted_includes file out)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  set(headers "")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
    list(APPEND headers "${header}")
  endforeach()
  set(${out} "${headers}" PARENT_SCOPE)
endfunction()

# A header named `*_p.h` is private to its folder: what only that folder's files and the tests
# use (a window's helpers, a unit's entry points for the tests). Sets `out` to a fault when
# `file` (under `root`) includes one of another folder, else to "".
function(mirn_private_include_fault root file header out)
  set(fault "")
  if(header MATCHES "^(.*)/[^/]*_p\\.h$")
    set(owner ${CMAKE_MATCH_1})
    file(RELATIVE_PATH shown ${root} ${file})
    get_filename_component(folder ${shown} DIRECTORY)
    if(NOT folder STREQUAL owner)
      set(fault "${shown} includes ${header}, which is private to ${owner}/")
    endif()
  endif()
  set(${out} "${fault}" PARENT_SCOPE)
endfunction()

# The target `name`, which runs `script` (cmake -P, with the -D arguments that follow) again
# whenever one of `files` has changed, so that an include added after configuring is caught too.
function(mirn_check_target name script files comment)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} ${ARGN} -P ${script}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${files} ${script} ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    COMMENT "${comment}"
    VERBATIM)
  add_custom_target(${name} DEPENDS ${stamp})
endfunction()
