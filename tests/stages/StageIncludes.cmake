# Run by ctest (see CMakeLists.txt): cmake -DSTAGES=stages.cmake -DCXX=...
# -DAPP=source/app -DWORK=scratch -P StageIncludes.cmake
cmake_minimum_required(VERSION 3.16)
include(${STAGES})
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(failures "")

foreach(stage IN LISTS stages)
  list(FIND stages ${stage} stageAt)
  set(flags "")
  foreach(dir IN LISTS includes_${stage})
    list(APPEND flags "-I${dir}")
  endforeach()
  foreach(other IN LISTS stages)
    list(FIND stages ${other} otherAt)
    if(other IN_LIST sees_${stage} AND otherAt GREATER stageAt)
      string(APPEND failures "${stage} links ${other} (itself or through"
        " another stage), a stage above it\n")
    endif()
    set(source ${WORK}/${stage}-includes-${other}.cc)
    file(WRITE ${source} "#include \"${header_${other}}\"\n")
    # In the C locale, so that the compiler's message is the one looked for.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C
        ${CXX} -std=c++17 -E -o ${WORK}/out.ii ${flags} ${source}
      RESULT_VARIABLE status ERROR_VARIABLE error OUTPUT_QUIET)
    string(REPLACE "." "\\." pattern "${header_${other}}")
    if(other IN_LIST sees_${stage})
      if(NOT status EQUAL 0)
        string(APPEND failures "${stage} cannot include ${header_${other}},"
          " of a stage it links:\n${error}\n")
      endif()
    elseif(status EQUAL 0)
      string(APPEND failures "${stage} can include ${header_${other}},"
        " of a stage it does not link\n")
    elseif(NOT error MATCHES "${pattern}: No such file or directory")
      string(APPEND failures "${stage} including ${header_${other}} fails,"
        " but not for want of the header:\n${error}\n")
    endif()
  endforeach()
endforeach()

# A quoted include is looked up first beside the file that makes it, in
# its real folder, which no include directory governs.
file(GLOB_RECURSE sources ${APP}/*.cc ${APP}/*.hh)
foreach(source IN LISTS sources)
  file(STRINGS ${source} relative REGEX "^[ \t]*#[ \t]*include[ \t]*\"\\.\\./")
  if(relative)
    string(APPEND failures "${source}: includes by a relative path: ${relative}\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
list(LENGTH stages count)
math(EXPR pairs "${count} * ${count}")
message(STATUS "${pairs} pairs of ${count} stages: each sees those it links and no other")
