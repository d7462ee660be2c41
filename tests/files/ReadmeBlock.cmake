# Writes the first C++ block that follows a heading of a Markdown page to a
# source file, so that the example on the page is the program a test
# builds. Usage: cmake -DPAGE=README.md -DHEADING="## ..." -DOUT=x.cc -P
# ReadmeBlock.cmake
file(READ ${PAGE} text)
string(FIND "${text}" "\n${HEADING}\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${PAGE} has no heading '${HEADING}'")
endif()
string(SUBSTRING "${text}" ${at} -1 text)
set(open "\n```cpp\n")
string(FIND "${text}" "${open}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${PAGE} has no C++ block after '${HEADING}'")
endif()
string(LENGTH "${open}" length)
math(EXPR at "${at} + ${length}")
string(SUBSTRING "${text}" ${at} -1 text)
string(FIND "${text}" "\n```\n" at)
string(SUBSTRING "${text}" 0 ${at} text)
file(WRITE ${OUT} "${text}\n")
