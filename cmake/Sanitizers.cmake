# TERMSIFT_SANITIZE builds everything under sanitizers whose reports abort
# the process, so tests fail:
#   ON      AddressSanitizer and UndefinedBehaviorSanitizer. The vptr check is
#           left out: it reads /proc/self/maps when it meets a new dynamic
#           type, which fails under the tiny descriptor limits that the tests
#           impose, and then reports every virtual call as a bad object.
#           The core library is built at -O1 (CMakeLists.txt).
#   thread  ThreadSanitizer (clang), at -O1: fast enough for the threaded
#           tests, and it keeps the stacks of its reports readable.
set(TERMSIFT_SANITIZE OFF CACHE STRING "OFF, ON (ASan and UBSan) or thread (TSan)")
set_property(CACHE TERMSIFT_SANITIZE PROPERTY STRINGS OFF ON thread)

if(TERMSIFT_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -O1 -g -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(TERMSIFT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr
                      -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
