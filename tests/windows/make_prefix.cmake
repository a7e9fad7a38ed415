# Makes the suite's wine prefix.  wine copies its system DLLs into a new prefix,
# about 700 MB, and on a disk without that room it fails with no word of the
# cause ("could not load kernel32.dll"): a failure here says how much room the
# prefix's disk had.
# Run as: cmake -DWINE=<wine> -DPREFIX=<wine prefix> -P make_prefix.cmake, with
# WINEPREFIX set to the prefix.
execute_process(COMMAND ${WINE} wineboot --init RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  get_filename_component(parent ${PREFIX} DIRECTORY)
  execute_process(COMMAND df -Pk ${parent} OUTPUT_VARIABLE df_output ERROR_QUIET)
  string(REGEX MATCH "\n[^\n]*" last_line "${df_output}")
  string(REGEX MATCHALL "[^ \t\n]+" fields "${last_line}")
  list(LENGTH fields count)
  set(room "")
  if(count GREATER 3)
    list(GET fields 3 free_kib)
    math(EXPR free_mib "${free_kib} / 1024")
    set(room " ${free_mib} MB were free on its disk; a new prefix takes about 700 MB.")
  endif()
  message(FATAL_ERROR "wine could not make its prefix ${PREFIX} (wineboot ended with ${result}).${room}")
endif()
