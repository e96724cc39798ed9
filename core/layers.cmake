# Fails when a file of one core layer includes a header of a layer above it, or anything of the
# program outside core/. Runs at configure time (included) and at build time (cmake -P with
# MIRN_CORE_DIR set).
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/include_checks.cmake)

# The layers from the bottom up.
set(MIRN_CORE_LAYERS text engine state)

function(mirn_check_core_layers core_dir layers)
  set(faults "")
  list(LENGTH layers count)
  math(EXPR last "${count} - 1")
  foreach(rank RANGE ${last})
    list(GET layers ${rank} layer)
    file(GLOB_RECURSE files ${core_dir}/${layer}/*.cpp ${core_dir}/${layer}/*.h
         ${core_dir}/${layer}/*.inc)
    foreach(file ${files})
      mirn_quoted_includes(${file} headers)
      foreach(header ${headers})
        file(RELATIVE_PATH shown ${core_dir}/.. ${file})
        if(header MATCHES "^core/([^/]+)/")
          list(FIND layers "${CMAKE_MATCH_1}" used)
          if(used EQUAL -1)
            list(APPEND faults "${shown} includes ${header}, which is in no layer")
          elseif(used GREATER rank)
            list(APPEND faults "${shown} (${layer}) includes ${header} (${CMAKE_MATCH_1})")
          endif()
        else()
          list(APPEND faults "${shown} includes ${header}, which is not in core/")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "core/ layering broken:\n  ${text}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  mirn_check_core_layers(${MIRN_CORE_DIR} "${MIRN_CORE_LAYERS}")
endif()
