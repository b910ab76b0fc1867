# Warnings are on for every target of the project; TERMSIFT_WERROR makes them
# fatal, which the test script does so that a warning cannot land unnoticed.
option(TERMSIFT_WERROR "Treat compiler warnings as errors" OFF)

function(termsift_set_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wcast-qual -Wformat=2
    -Wimplicit-fallthrough -Wnon-virtual-dtor -Wold-style-cast)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -Wthread-safety)
  endif()
  if(TERMSIFT_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
