# Fails when a window includes another window, or ui/ includes a window: a file of main/,
# search/, display/ or settings/ may include its own header, ui/ and core/, and ui/ may include
# ui/ and core/; only app/ knows the windows. Runs at configure time (included) and at build
# time (cmake -P with MIRN_SOURCE_DIR set).
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/include_checks.cmake)

function(mirn_check_window_includes root)
  set(faults "")
  foreach(folder main search display settings ui)
    file(GLOB files ${root}/${folder}/*.cpp ${root}/${folder}/*.h)
    foreach(file ${files})
      get_filename_component(own ${file} NAME_WE)
      mirn_quoted_includes(${file} headers)
      foreach(header ${headers})
        if(header MATCHES "^(core|ui)/" OR header STREQUAL "${folder}/${own}.h")
          continue()
        endif()
        file(RELATIVE_PATH shown ${root} ${file})
        list(APPEND faults "${shown} includes ${header}")
      endforeach()
    endforeach()
  endforeach()
  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "a window may include only its own header, ui/ and core/:\n  ${text}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  mirn_check_window_includes(${MIRN_SOURCE_DIR})
endif()
