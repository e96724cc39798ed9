# What the include checks of core/ and ui/ share: reading a file's quoted includes, and running a
# check again at build time.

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
