# CTest labels, written in the test sources beside the tests they tag:
#
#   // ctest labels for this file: threaded
#       anywhere in the file: every test the file defines;
#   // ctest labels: portable
#       on the line just above a TEST, TEST_F or TEST_P: that test alone.
#
# Every test of a file under src/ is also labelled unit, every one of a file
# under tests/ end_to_end. The labels in use:
#   threaded    runs threads: a unit test of a module that starts them, or a
#               run that starts them (the ThreadSanitizer stage);
#   portable    an end-to-end test that holds on Windows too (run against
#               termsift.exe under Wine);
#   posix       a unit test file that needs a POSIX system, or iconv(3) to
#               check tables against: left out of the Windows build.

set(TERMSIFT_FILE_LABELS_MARK "// ctest labels for this file: ")
set(TERMSIFT_TEST_LABELS_MARK "// ctest labels: ")
set(TERMSIFT_TEST_REGEX "TEST(_F|_P)?\\(([A-Za-z0-9_]+),[ \n]*([A-Za-z0-9_]+)\\)")
set(TERMSIFT_KNOWN_LABELS threaded portable posix)

# Fails the configuration on a label that is not one of those above, so
# that a misspelt one does not leave its test out of a run unseen.
function(termsift_check_labels source labels)
  foreach(label IN LISTS labels)
    if(NOT label IN_LIST TERMSIFT_KNOWN_LABELS)
      message(FATAL_ERROR "${source}: unknown ctest label \"${label}\" "
                          "(known: ${TERMSIFT_KNOWN_LABELS}; see cmake/TestLabels.cmake)")
    endif()
  endforeach()
endfunction()

# The labels a source gives all of its tests, in out_var.
function(termsift_file_labels out_var source)
  # A label changed in a source configures the build again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(STRINGS ${source} marks REGEX "^${TERMSIFT_FILE_LABELS_MARK}")
  set(labels)
  foreach(mark IN LISTS marks)
    string(REPLACE "${TERMSIFT_FILE_LABELS_MARK}" "" words "${mark}")
    separate_arguments(words UNIX_COMMAND "${words}")
    list(APPEND labels ${words})
  endforeach()
  termsift_check_labels(${source} "${labels}")
  set(${out_var} ${labels} PARENT_SCOPE)
endfunction()

# Keeps in list_var the sources whose own labels include label (or, with
# EXCLUDE, do not).
function(termsift_filter_sources_by_label list_var mode label)
  set(kept)
  foreach(source IN LISTS ${list_var})
    termsift_file_labels(labels ${source})
    if(label IN_LIST labels)
      set(has_label TRUE)
    else()
      set(has_label FALSE)
    endif()
    if((mode STREQUAL "INCLUDE" AND has_label) OR (mode STREQUAL "EXCLUDE" AND NOT has_label))
      list(APPEND kept ${source})
    endif()
  endforeach()
  set(${list_var} ${kept} PARENT_SCOPE)
endfunction()

# Writes a CTest script that gives the tests discovered from the targets
# (gtest_discover_tests) the labels of their sources, and has CTest read it
# after the discovered tests.
function(termsift_label_discovered_tests)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "TARGETS;SOURCES")
  set(script "${CMAKE_CURRENT_BINARY_DIR}/termsift_test_labels.cmake")
  set(text "")
  foreach(source IN LISTS arg_SOURCES)
    file(RELATIVE_PATH relative ${CMAKE_CURRENT_SOURCE_DIR} ${source})
    if(relative MATCHES "^src/")
      set(kind unit)
    else()
      set(kind end_to_end)
    endif()
    termsift_file_labels(file_labels ${source})
    file(READ ${source} code)
    string(REGEX MATCHALL "(${TERMSIFT_TEST_LABELS_MARK}[^\n]*\n)?${TERMSIFT_TEST_REGEX}"
           definitions "${code}")
    # Every test's line of labels stands just above it.
    string(REGEX MATCHALL "${TERMSIFT_TEST_LABELS_MARK}" marks "${code}")
    string(REGEX MATCHALL "${TERMSIFT_TEST_LABELS_MARK}[^\n]*\n${TERMSIFT_TEST_REGEX}" marked
           "${code}")
    list(LENGTH marks mark_count)
    list(LENGTH marked marked_count)
    if(NOT mark_count EQUAL marked_count)
      message(FATAL_ERROR "${source}: a \"${TERMSIFT_TEST_LABELS_MARK}\" line stands "
                          "elsewhere than just above a TEST, TEST_F or TEST_P")
    endif()
    foreach(definition IN LISTS definitions)
      string(REGEX MATCH "${TERMSIFT_TEST_REGEX}" test "${definition}")
      set(name "${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
      set(labels ${kind} ${file_labels})
      if(definition MATCHES "^${TERMSIFT_TEST_LABELS_MARK}([^\n]*)\n")
        separate_arguments(words UNIX_COMMAND "${CMAKE_MATCH_1}")
        termsift_check_labels(${source} "${words}")
        list(APPEND labels ${words})
      endif()
      list(REMOVE_DUPLICATES labels)
      string(APPEND text "set(\"labels_of_${name}\" \"${labels}\")\n")
    endforeach()
  endforeach()
  set(lists)
  foreach(target IN LISTS arg_TARGETS)
    string(APPEND lists " ${target}_TESTS")
  endforeach()
  # A parameterised test is named Prefix/Suite.Name/Parameter: its key is
  # Suite.Name.
  string(APPEND text
    "foreach(test IN LISTS${lists})\n"
    "  string(REGEX REPLACE \"^[^./]*/\" \"\" key \"\${test}\")\n"
    "  string(REGEX REPLACE \"/.*\" \"\" key \"\${key}\")\n"
    "  if(DEFINED \"labels_of_\${key}\")\n"
    "    set_tests_properties(\"\${test}\" PROPERTIES LABELS \"\${labels_of_\${key}}\")\n"
    "  endif()\n"
    "endforeach()\n")
  file(GENERATE OUTPUT ${script} CONTENT "${text}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
