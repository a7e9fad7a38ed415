# Builds the probes of a manifest and checks each outcome: a probe that must
# compile does; one that must not fails, and the compiler's output gives its
# reason.  With SOURCE_DIR, also: no source there reaches a header by a relative
# path that climbs out of its folder, which would pass by the layers.
# Run as: cmake -DBUILD_DIR=... -DMANIFEST=... -DKEEP_GOING=... [-DSOURCE_DIR=src] -P check_probes.cmake
cmake_policy(SET CMP0007 NEW)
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
  list(GET fields 2 reason)
  list(GET fields 3 object)
  if(expect STREQUAL "compiles" AND NOT EXISTS ${object})
    string(APPEND wrong "  ${target}: should compile and does not\n")
  elseif(expect STREQUAL "fails" AND EXISTS ${object})
    string(APPEND wrong "  ${target}: compiles, and should fail for want of \"${reason}\"\n")
  elseif(expect STREQUAL "fails")
    string(FIND "${output}" "${reason}" at)
    if(at EQUAL -1)
      string(APPEND wrong "  ${target}: fails, but not for want of \"${reason}\"\n")
    endif()
  endif()
endforeach()

if(SOURCE_DIR)
  file(GLOB_RECURSE sources ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} climbing REGEX "^[ \t]*#[ \t]*include[ \t]*\"\\.\\./")
    if(climbing)
      string(APPEND wrong "  ${source}: ${climbing}\n")
    endif()
  endforeach()
endif()

if(wrong)
  message(FATAL_ERROR "What the compiler should refuse does not hold:\n${wrong}\nThe build's output:\n${output}")
endif()
list(LENGTH PROBES n)
message(STATUS "${n} probes as expected")
