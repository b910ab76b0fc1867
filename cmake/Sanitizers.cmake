# TERMSIFT_SANITIZE=ON builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer; any report aborts the process so tests fail.
# The vptr check is left out: it reads /proc/self/maps when it meets a new
# dynamic type, which fails under the tiny descriptor limits that the tests
# impose, and then reports every virtual call as a bad object.
option(TERMSIFT_SANITIZE "Build with ASan and UBSan" OFF)

if(TERMSIFT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr
                      -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
