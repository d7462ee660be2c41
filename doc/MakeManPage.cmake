# Makes the manual page with help2man, a step of the build that never fails
# it: when the command cannot be run, a warning says why and no page is
# left, so that the next build tries again.
# cmake -DHELP2MAN=... -DPROGRAM=... -DSECTIONS=... -DPAGE=...
#       -DLIBRARY_DIRS=dir;dir... -P MakeManPage.cmake
string(REPLACE ";" ":" path "${LIBRARY_DIRS}")
if(DEFINED ENV{LD_LIBRARY_PATH} AND NOT "$ENV{LD_LIBRARY_PATH}" STREQUAL "")
  string(APPEND path ":$ENV{LD_LIBRARY_PATH}")
endif()
set(ENV{LD_LIBRARY_PATH} "${path}")

execute_process(
  COMMAND ${HELP2MAN} --no-info --include ${SECTIONS} --output ${PAGE}.new
    ${PROGRAM}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(status EQUAL 0)
  file(RENAME ${PAGE}.new ${PAGE})
else()
  file(REMOVE ${PAGE}.new ${PAGE})
  string(STRIP "${output}" output)
  message(WARNING "no manual page made: help2man failed (${status}) running "
    "${PROGRAM}: ${output}")
endif()
