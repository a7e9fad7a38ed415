# Builds the layer probes and checks each outcome: a probe of a layer that the
# target links compiles; a probe of any other layer fails, and for the reason
# that its header is not found.  Also: no source of src/ reaches a header by a
# relative path that climbs out of its folder, which would pass by the layers.
# Run as: cmake -DBUILD_DIR=... -DMANIFEST=probes.cmake -DSOURCE_DIR=src -DKEEP_GOING=... -P check_layers.cmake
include(${MANIFEST})

set(targets "")
foreach(probe IN LISTS PROBES)
  string(REPLACE "|" ";" fields "${probe}")
  list(GET fields 0 target)
  list(GET fields 3 object)
  file(REMOVE ${object})
  list(APPEND targets ${target})
endforeach()

set(native "")
if(KEEP_GOING)
  set(native -- ${KEEP_GOING})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --parallel 4 --target ${targets} ${native}
                OUTPUT_VARIABLE output ERROR_VARIABLE output)

set(wrong "")
foreach(probe IN LISTS PROBES)
  string(REPLACE "|" ";" fields "${probe}")
  list(GET fields 0 target)
  list(GET fields 1 expect)
  list(GET fields 2 header)
  list(GET fields 3 object)
  if(expect STREQUAL "compiles" AND NOT EXISTS ${object})
    string(APPEND wrong "  ${target}: \"${header}\" should compile and does not\n")
  elseif(expect STREQUAL "fails" AND EXISTS ${object})
    string(APPEND wrong "  ${target}: \"${header}\" compiles, though the layer does not link it\n")
  elseif(expect STREQUAL "fails")
    string(FIND "${output}" "${header}" at)
    if(at EQUAL -1)
      string(APPEND wrong "  ${target}: fails, but not for want of \"${header}\"\n")
    endif()
  endif()
endforeach()

file(GLOB_RECURSE sources ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
foreach(source IN LISTS sources)
  file(STRINGS ${source} climbing REGEX "^[ \t]*#[ \t]*include[ \t]*\"\\.\\./")
  if(climbing)
    string(APPEND wrong "  ${source}: ${climbing}\n")
  endif()
endforeach()

if(wrong)
  message(FATAL_ERROR "The layers of src/ do not hold:\n${wrong}\nThe build's output:\n${output}")
endif()
list(LENGTH PROBES n)
message(STATUS "${n} layer probes as expected")
