# Run by ctest (through the include file qel_test_suite writes) whenever a
# test program is newer than its list of tests: asks the program for its
# tests and writes one ctest test per group of them.
#
# A group is a GoogleTest suite, or a part of at most GROUP tests of a
# larger one, run in one process with the suite's name ("<prefix><Suite>",
# parts "<prefix><Suite>/<n>"); GROUP 1 gives every test a process and a
# ctest name of its own ("<prefix><Suite>.<Test>"). A test program starts
# slowly with the sanitizers (loading and relocating its libraries, the
# leak check at exit), several times more so when many start at once:
# one process per test cost the sanitizer build over half of its test
# time. Each test still gets its own temporary and Windows folders (see
# tests/support/test_main.cpp). A disabled test is listed as a disabled
# ctest test of its own.
#
# Variables: EXECUTABLE, WORKING_DIR, PREFIX, GROUP, TIMEOUT, LABEL,
# ENVIRONMENT (a list), SERIAL (TRUE/FALSE), ALONE (suites whose tests run a
# process each, as with GROUP 1), OUTPUT (the file written).

function(_qel_bracket out value)
  # The value as a bracket argument that no text inside can close.
  set(eq "=")
  while(value MATCHES "]${eq}]")
    string(APPEND eq "=")
  endwhile()
  set(${out} "[${eq}[${value}]${eq}]" PARENT_SCOPE)
endfunction()

function(_qel_write_test_groups)
  execute_process(COMMAND "${EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${WORKING_DIR}"
    TIMEOUT 60
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    string(REPLACE "\n" "\n    " listing "    ${listing}${errors}")
    message(FATAL_ERROR "Listing the tests of ${EXECUTABLE} failed (${result}):\n${listing}")
  endif()

  # "Suite." lines, then "  Test" lines; a parameter or type follows as a
  # comment ("  # GetParam() = ...") and is dropped before the lines are
  # split, so that no character of it can disturb the list.
  string(REGEX REPLACE "[ \t]*#[^\n]*" "" listing "${listing}")
  string(REPLACE ";" "" listing "${listing}")
  string(REPLACE "[" "" listing "${listing}")
  string(REPLACE "]" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")

  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ \t].*)\\.$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(tests_${suite} "")
    elseif(line MATCHES "^  ([^ \t]+)$" AND NOT suite STREQUAL "")
      list(APPEND tests_${suite} "${CMAKE_MATCH_1}")
    endif()
  endforeach()

  _qel_bracket(exe "${EXECUTABLE}")
  _qel_bracket(dir "${WORKING_DIR}")
  _qel_bracket(env "${ENVIRONMENT}")
  # A group all of whose tests skipped themselves is reported skipped (the
  # test programs' main prints the line).
  _qel_bracket(skipped "QEL: every test skipped")
  set(common "WORKING_DIRECTORY ${dir} LABELS ${LABEL} ENVIRONMENT ${env}")
  if(SERIAL)
    string(APPEND common " RUN_SERIAL TRUE")
  endif()

  set(script "# Generated from the test list of ${EXECUTABLE}.\n")
  set(size ${GROUP})
  foreach(suite IN LISTS suites)
    set(GROUP ${size})
    list(FIND ALONE "${suite}" alone)
    if(NOT alone EQUAL -1)
      set(GROUP 1)
    endif()
    set(enabled "")
    foreach(test IN LISTS tests_${suite})
      if(suite MATCHES "^DISABLED_" OR test MATCHES "^DISABLED_")
        string(REGEX REPLACE "^DISABLED_" "" shown_suite "${suite}")
        string(REGEX REPLACE "^DISABLED_" "" shown_test "${test}")
        _qel_bracket(name "${PREFIX}${shown_suite}.${shown_test}")
        _qel_bracket(filter "--gtest_filter=${suite}.${test}")
        string(APPEND script "add_test(${name} ${exe} ${filter} --gtest_also_run_disabled_tests)\n"
          "set_tests_properties(${name} PROPERTIES DISABLED TRUE ${common} TIMEOUT ${TIMEOUT})\n")
      else()
        list(APPEND enabled "${test}")
      endif()
    endforeach()
    list(LENGTH enabled n)
    if(n EQUAL 0)
      continue()
    endif()
    math(EXPR parts "(${n} + ${GROUP} - 1) / ${GROUP}")
    # A group's time limit grows with its tests, up to three times a test's.
    if(GROUP EQUAL 1)
      set(limit ${TIMEOUT})
    else()
      set(most 3)
      if(n LESS 3)
        set(most ${n})
      endif()
      math(EXPR limit "${TIMEOUT} * ${most}")
    endif()
    set(part 0)
    set(members "")
    set(index 0)
    foreach(test IN LISTS enabled)
      list(APPEND members "${suite}.${test}")
      math(EXPR index "${index} + 1")
      if(index EQUAL n OR index EQUAL GROUP)
        math(EXPR part "${part} + 1")
        if(GROUP EQUAL 1)
          set(name "${PREFIX}${suite}.${test}")
        elseif(parts EQUAL 1)
          set(name "${PREFIX}${suite}")
          set(members "${suite}.*")
        else()
          set(name "${PREFIX}${suite}/${part}")
        endif()
        string(REPLACE ";" ":" members "${members}")
        _qel_bracket(name "${name}")
        _qel_bracket(filter "--gtest_filter=${members}")
        string(APPEND script "add_test(${name} ${exe} ${filter})\n"
          "set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION ${skipped} ${common} TIMEOUT ${limit})\n")
        set(members "")
        math(EXPR n "${n} - ${index}")
        set(index 0)
      endif()
    endforeach()
  endforeach()
  file(WRITE "${OUTPUT}" "${script}")
endfunction()

_qel_write_test_groups()
