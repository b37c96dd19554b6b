# Installs the build into a fresh prefix and checks that the program and its
# manual page land where the README says, and that the installed program runs.
#   cmake -DBUILD=<build dir> -DPREFIX=<scratch prefix> -P install_check.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${output}")
endif()
foreach(file bin/orvane32 share/man/man1/orvane32.1)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${PREFIX}/${file}\n${output}")
  endif()
endforeach()
execute_process(COMMAND "${PREFIX}/bin/orvane32" -h RESULT_VARIABLE status OUTPUT_VARIABLE usage ERROR_VARIABLE usage)
if(NOT usage MATCHES "usage: orvane32 -e\\|-i")
  message(FATAL_ERROR "the installed program did not print its usage:\n${usage}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
