# Runs the check of the format descriptions (check_formats.js) with Node.js.
#   -DSOURCE=formats folder -DPROJECT=project folder -DNODE_DIR=folder for npm
#   -DTOOL=tarvers -DFIXTURE_MAKER=tarvers-make-v2-fixture -DSCRATCH=scratch folder
# The Kaitai Struct compiler and runtime come from test/package-lock.json,
# installed with `npm ci` into NODE_DIR again whenever the lock file changes.
find_program(NODE node)
if(NOT NODE)
  message("formats: node is not installed, so the format descriptions are not checked (skipped)")
  return()
endif()
find_program(NPM npm)
if(NOT NPM)
  message(FATAL_ERROR "formats: node is installed but npm is not; npm installs the Kaitai Struct compiler")
endif()

set(lock "${SOURCE}/test/package-lock.json")
set(stamp "${NODE_DIR}/npm-ci.stamp")
if(NOT EXISTS "${stamp}" OR "${lock}" IS_NEWER_THAN "${stamp}" OR "${SOURCE}/test/package.json" IS_NEWER_THAN "${stamp}")
  file(MAKE_DIRECTORY "${NODE_DIR}")
  file(COPY "${SOURCE}/test/package.json" "${lock}" "${SOURCE}/test/.npmrc" DESTINATION "${NODE_DIR}")
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund --loglevel=error WORKING_DIRECTORY "${NODE_DIR}"
                  RESULT_VARIABLE status)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "formats: npm ci failed (${status})")
  endif()
  file(TOUCH "${stamp}")
endif()

file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
execute_process(COMMAND "${FIXTURE_MAKER}" "${SCRATCH}/fixture-v2.cir" "${SCRATCH}/fixture-v2.json" RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "formats: the version-2 fixture could not be written")
endif()

file(GLOB samples "${PROJECT}/samples/*.cir")
file(GLOB corpus "${PROJECT}/fuzz/corpus/seed-*")
execute_process(
  COMMAND "${NODE}" "${SOURCE}/test/check_formats.js"
          --node-dir "${NODE_DIR}" --formats "${SOURCE}" --layouts "${PROJECT}" --tool "${TOOL}"
          --scratch "${SCRATCH}/converted"
          --circuits "${PROJECT}/tools/tarvers/default-modules.json" ${samples}
          --fuzz-inputs "${SOURCE}/test/fuzz-modules.json" "${PROJECT}/tools/tarvers/default-modules.json" ${corpus}
          --v2 "${SCRATCH}/fixture-v2.cir" "${SCRATCH}/fixture-v2.json"
  RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "formats: the descriptions disagree with the plug-in (see above)")
endif()
