# The window of the Windows build, run under wine on the display the test run
# gives it: morvane.exe opens its window, decodes the demo recording, closes
# the window by itself, and leaves exactly the clean demo's TAP file.
# cmake -DPROGRAM=... -DEMULATOR=... -DRECORDING=... -DGOLDEN=... -DWORK=... -P window_test_windows.cmake
if("$ENV{DISPLAY}" STREQUAL "")
  message("SKIPPED: no display to open the window on (scripts/windows.sh starts Xvfb)")
  return()
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY "${RECORDING}" DESTINATION "${WORK}")
get_filename_component(name "${RECORDING}" NAME)
get_filename_component(base "${RECORDING}" NAME_WE)
execute_process(COMMAND ${EMULATOR} "${PROGRAM}" "${name}"
  WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output
  TIMEOUT 300)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "morvane.exe with its window ended with ${status}:\n${output}")
endif()
file(SHA256 "${WORK}/${base}/000_morvane.tap" produced)
file(SHA256 "${GOLDEN}/000_morvane.tap" expected)
if(NOT produced STREQUAL expected)
  message(FATAL_ERROR "the window's run wrote a different 000_morvane.tap")
endif()
file(GLOB files RELATIVE "${WORK}/${base}" "${WORK}/${base}/*")
list(SORT files)
if(NOT files STREQUAL "000_morvane.tap;Log.txt")
  message(FATAL_ERROR "the window's run wrote ${files}")
endif()
message("the window decoded ${name} into ${files}")
