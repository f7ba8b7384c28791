# Installs the page's packages with `npm ci` unless those installed are as
# new as the lock file (the test scripts/setup makes as well), so that a
# machine installs them once. Run with -DNPM=... -DFRONTEND=... -P.
set(installed ${FRONTEND}/node_modules/.package-lock.json)
set(lock ${FRONTEND}/package-lock.json)
if(EXISTS ${installed} AND NOT ${lock} IS_NEWER_THAN ${installed})
  return()
endif()
message(STATUS "Installing the page's packages (npm ci)")
execute_process(COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error WORKING_DIRECTORY ${FRONTEND}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "npm ci failed")
endif()
