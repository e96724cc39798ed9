# Fails when a window includes another window, or ui/ includes a window: a file of main/,
# search/, display/ or settings/ may include its own header, its folder's private helpers
# (`*_p.h`), ui/ and core/, and ui/ may include ui/ and core/; only app/ knows the windows. No
# file of the program includes a private header of another folder, and none outside core/ runs
# a batch but through its one job (core/state/batch_run.h, not core/engine/batch.h). Runs at
# configure time (included) and at build time (cmake -P with MIRN_SOURCE_DIR set).
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/include_checks.cmake)

function(mirn_check_window_includes root)
  set(faults "")
  foreach(folder main search display settings ui app cli)
    file(GLOB files ${root}/${folder}/*.cpp ${root}/${folder}/*.h)
    foreach(file ${files})
      get_filename_component(own ${file} NAME_WE)
      mirn_quoted_includes(${file} headers)
      foreach(header ${headers})
        mirn_private_include_fault(${root} ${file} ${header} private)
        if(private)
          list(APPEND faults "${private}")
          continue()
        endif()
        if(header STREQUAL "core/engine/batch.h")
          file(RELATIVE_PATH shown ${root} ${file})
          list(APPEND faults "${shown} runs a batch outside its job (core/state/batch_run.h)")
          continue()
        endif()
        if(folder STREQUAL "app" OR folder STREQUAL "cli" OR header MATCHES "^(core|ui)/"
           OR header STREQUAL "${folder}/${own}.h" OR header MATCHES "^${folder}/[^/]*_p\\.h$")
          continue()
        endif()
        file(RELATIVE_PATH shown ${root} ${file})
        list(APPEND faults "${shown} includes ${header}, another window")
      endforeach()
    endforeach()
  endforeach()
  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "a window may include only its own header, its folder's *_p.h, ui/ and "
                        "core/, and nothing outside core/ core/engine/batch.h:\n  ${text}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  mirn_check_window_includes(${MIRN_SOURCE_DIR})
endif()
