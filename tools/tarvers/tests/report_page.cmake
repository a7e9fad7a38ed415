# Writes the HTML report of an upgrade of a folder of mixed circuits, both from
# the run itself (--report-html) and from its JSON report afterwards, and checks each page in
# the system's Chromium (tests/browser/check_report_page.js, driven by
# playwright-core from tests/browser/package-lock.json, installed with `npm ci`
# into NODE_DIR again whenever the lock file changes).
#   -DTOOL=tarvers -DMAKE_ARCHIVE=tarvers-make-archive -DFILES=n -DBROWSER_DIR=tests/browser
#   -DNODE_DIR=folder for npm -DSCRATCH=scratch folder
find_program(NODE node)
find_program(NPM npm)
find_program(CHROMIUM NAMES chromium chromium-browser)
if(NOT NODE OR NOT NPM OR NOT CHROMIUM)
  message(FATAL_ERROR "report page: node, npm and chromium are needed (bash scripts/setup.sh installs them)")
endif()

set(lock "${BROWSER_DIR}/package-lock.json")
set(stamp "${NODE_DIR}/npm-ci.stamp")
if(NOT EXISTS "${stamp}" OR "${lock}" IS_NEWER_THAN "${stamp}" OR "${BROWSER_DIR}/package.json" IS_NEWER_THAN "${stamp}")
  file(MAKE_DIRECTORY "${NODE_DIR}")
  file(COPY "${BROWSER_DIR}/package.json" "${lock}" "${BROWSER_DIR}/.npmrc" DESTINATION "${NODE_DIR}")
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund --loglevel=error WORKING_DIRECTORY "${NODE_DIR}"
                  RESULT_VARIABLE status)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "report page: npm ci failed (${status})")
  endif()
  file(TOUCH "${stamp}")
endif()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "report page: ${what} failed (${status}):\n${out}\n${err}")
  endif()
endfunction()

file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
run("making the folder" "${MAKE_ARCHIVE}" "${SCRATCH}/old" "${FILES}")
# Names that mean something in HTML and in an address.
file(MAKE_DIRECTORY "${SCRATCH}/old/odd names")
file(COPY_FILE "${SCRATCH}/old/batch-000/circuit-0001.cir" "${SCRATCH}/old/odd names/a<script>alert(1)<b>&amp; #1%3F?.cir")
file(COPY_FILE "${SCRATCH}/old/batch-000/circuit-0002.cir" "${SCRATCH}/old/odd names/c:d.cir")
# Damaged circuits fail, so the run ends with 1; the report is what counts.
execute_process(COMMAND "${TOOL}" upgrade "${SCRATCH}/old" "${SCRATCH}/new" --render --report "${SCRATCH}/run.json"
                        --report-html "${SCRATCH}/run.html"
                OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE status)
if(NOT status STREQUAL "1" OR NOT EXISTS "${SCRATCH}/run.json")
  message(FATAL_ERROR "report page: the upgrade ended with ${status}, not 1 for its damaged circuits")
endif()
# The page of the report afterwards, in another folder than the pictures'.
file(MAKE_DIRECTORY "${SCRATCH}/pages")
run("tarvers report" "${TOOL}" report "${SCRATCH}/run.json" -o "${SCRATCH}/pages/afterwards.html")
# A run that SIGINT stops while a worker hangs on one of its files, so that its
# page shows every class a file ends in: converted, failed, skipped (a link),
# not a circuit, not started.
find_program(TIMEOUT timeout REQUIRED)
file(COPY "${SCRATCH}/old/batch-000/" DESTINATION "${SCRATCH}/stopped")
file(CREATE_LINK "circuit-0002.cir" "${SCRATCH}/stopped/a-link.cir" SYMBOLIC)
execute_process(COMMAND "${CMAKE_COMMAND}" -E env TARVERS_WORKER_FAULT=hang:circuit-0001.cir
                        "${TIMEOUT}" -s INT --preserve-status 5 "${TOOL}" upgrade "${SCRATCH}/stopped"
                        "${SCRATCH}/stopped-new" --jobs 4 --timeout 0 --report "${SCRATCH}/stopped.json"
                OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE status)
if(NOT status STREQUAL "130")
  message(FATAL_ERROR "report page: the stopped upgrade ended with ${status}, not 130 for SIGINT")
endif()
run("tarvers report" "${TOOL}" report "${SCRATCH}/stopped.json" -o "${SCRATCH}/pages/stopped.html")
foreach(page run:run pages/afterwards:run pages/stopped:stopped)
  string(REPLACE ":" ";" page "${page}")
  list(GET page 1 report)
  list(GET page 0 page)
  execute_process(
    COMMAND "${NODE}" "${BROWSER_DIR}/check_report_page.js" --node-dir "${NODE_DIR}" --page "${SCRATCH}/${page}.html"
            --report "${SCRATCH}/${report}.json" --screenshot "${SCRATCH}/${page}.png" --browser "${CHROMIUM}"
    RESULT_VARIABLE status)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "report page: ${page}.html fails in the browser (see above)")
  endif()
endforeach()
