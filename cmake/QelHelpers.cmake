# Helpers shared by every module's CMakeLists.txt.
#
# Built modules keep the system's own file names (no "lib" prefix, the
# system's extension) and live in ${QEL_APP_DIR}, laid out as an installed
# client: shared objects beside the program, tools in TOOL/.

set(QEL_APP_DIR ${CMAKE_BINARY_DIR}/app CACHE INTERNAL "")
# The Windows folder (WIN.INI, system.ini, the registry) of every test of a
# test program, set before it starts, outside the build tree; the test
# programs' main then moves it into the process's own temporary folder.
# (scripts/test also exports it, for the tests that modules add themselves.)
string(MD5 _qel_build_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${_qel_build_hash}" 0 12 _qel_build_hash)
if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
  set(QEL_TEST_WINDIR "$ENV{TMPDIR}/qeltest-${_qel_build_hash}/WINDOWS" CACHE INTERNAL "")
else()
  set(QEL_TEST_WINDIR "/tmp/qeltest-${_qel_build_hash}/WINDOWS" CACHE INTERNAL "")
endif()

# What the configuration finds worth a developer's attention (read by
# scripts/test); written anew at each configure.
file(WRITE ${CMAKE_BINARY_DIR}/qel-build-notes.txt "")
set(QEL_TEST_DATA_DIR ${CMAKE_SOURCE_DIR}/tests/data CACHE INTERNAL "")

# qel_module_file(<target> <file name>): a shared object beside the program,
# e.g. qel_module_file(Qelcore Qelcore.dll).
function(qel_module_file target filename)
  string(REGEX MATCH "^[^.]+" base "${filename}")
  string(REGEX REPLACE "^[^.]+" "" ext "${filename}")
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME "${base}" SUFFIX "${ext}"
    LIBRARY_OUTPUT_DIRECTORY ${QEL_APP_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${QEL_APP_DIR}
    BUILD_RPATH "\$ORIGIN"
    INSTALL_RPATH "\$ORIGIN")
endfunction()

# qel_tool_file(<target> <file name>): a tool in TOOL/, e.g. Qelview.QEL.
# A tool's references to its own names bind to its own definitions
# (-Bsymbolic): tools export the entry points the system names (ToolInit,
# ToolMsgHandler, ...), and so does the program (its own ToolMsgHandler);
# bound through the process's symbol table, a tool that registers its
# ToolMsgHandler on the bus would register the program's instead.
function(qel_tool_file target filename)
  string(REGEX MATCH "^[^.]+" base "${filename}")
  string(REGEX REPLACE "^[^.]+" "" ext "${filename}")
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME "${base}" SUFFIX "${ext}"
    LIBRARY_OUTPUT_DIRECTORY ${QEL_APP_DIR}/TOOL
    BUILD_RPATH "\$ORIGIN/..;\$ORIGIN"
    INSTALL_RPATH "\$ORIGIN/..;\$ORIGIN")
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic)
endfunction()

# qel_program(<target>): an executable beside the modules.
function(qel_program target)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${QEL_APP_DIR}
    BUILD_RPATH "\$ORIGIN"
    INSTALL_RPATH "\$ORIGIN")
endfunction()

# Unity batches (QEL_UNITY, on in scripts/test). A test program's sources
# are compiled eight to a batch: the sanitizers make every inline function
# and template costly to compile, and a batch compiles what its files share
# (GoogleTest's assertions, the standard containers) once instead of eight
# times. A file joins a batch only if its file-local names cannot clash with
# its neighbours'. These stay on their own:
#  - every source from outside tests/ (a library's file built into a test
#    program stays as it is in its library);
#  - a file with a using-directive at namespace scope: in a batch it would
#    silently call a same-named helper that a file before it declared (seen:
#    "using namespace ctltest" after another file's "using uitest::Log");
#  - a source with SKIP_UNITY_BUILD_INCLUSION, which a module may set, with
#    a comment saying why;
#  - the files listed here, each with its reason.
# A batch whose files clash all the same is compiled file by file instead
# (cmake/compile-batch), and scripts/test names it: the build never breaks
# on a clash, it only loses that batch's speed until the file is listed.
# Configure with -DQEL_UNITY=OFF to compile every file on its own.
set(QEL_UNITY_ALONE
  # Each keeps a call log and a window procedure and message pump under
  # the same names as its neighbours (g_log, Proc, Pump).
  tests/platform/user_message_test.cpp
  tests/platform/user_paint_test.cpp
  tests/platform/user_window_test.cpp
  # Its own Seen record, as the input tests have.
  tests/platform/window_walk_test.cpp
  # A walk callback and its collected map (g_walk, Collect), like the kill test.
  tests/core/db_model_test.cpp
  # g_seen is a different type here than in the atom hook tests.
  tests/core/wait_state_test.cpp
  # Their own Buf(), Out() or Item() helpers, the same as in the ASN.1 codec
  # and cipher tests.
  tests/security/asn_structures_test.cpp
  tests/security/asn_values_test.cpp
  tests/security/crypto_objects_test.cpp
  tests/security/der_test.cpp
  tests/security/rsa_test.cpp
  tests/security/chain_test.cpp
  tests/security/records_stages_test.cpp
  tests/security/signature_check_test.cpp
  # kHost, as in the other guard tests.
  tests/security/guard_data_test.cpp
  tests/security/guard_line_test.cpp
  # MakePicture() and Encode() as in the GRAPHIC24 tests.
  tests/imaging/graphic8_test.cpp
  # kStd, the allocator pair the output stage tests also name so.
  tests/imaging/resampler_test.cpp
  # kScreen is a different thing in the GRAPHIC24 tests.
  tests/imaging/graphic_frames_test.cpp
  # PlainProc() and Dump(), as in the form store tests.
  tests/display/move_test.cpp
  tests/display/tool_test.cpp
  CACHE INTERNAL "")

# The sources of target given as files (generator expressions left out)
# whose names match regex, as absolute paths, into out_var.
function(_qel_target_files target regex out_var)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(files)
  foreach(src IN LISTS sources)
    if(NOT src MATCHES "^\\$<" AND src MATCHES "${regex}")
      get_filename_component(abs "${src}" ABSOLUTE BASE_DIR ${source_dir})
      list(APPEND files ${abs})
    endif()
  endforeach()
  set(${out_var} ${files} PARENT_SCOPE)
endfunction()

function(_qel_unity_batches target)
  get_target_property(bin ${target} BINARY_DIR)
  _qel_target_files(${target} "\\.cpp$" sources)
  set(batched)
  foreach(abs IN LISTS sources)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
    if(NOT rel MATCHES "^tests/" OR rel IN_LIST QEL_UNITY_ALONE OR NOT EXISTS ${abs})
      continue()
    endif()
    file(STRINGS ${abs} directive REGEX "^using namespace " LIMIT_COUNT 1)
    get_source_file_property(skip ${abs} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
    if(NOT directive AND NOT skip)
      list(APPEND batched ${abs})
    endif()
  endforeach()
  # A batch names its sources relative to the tree (found through -iquote):
  # it reads the same in every clone, so the compiler cache serves it, and
  # reports name the files as they would without batches.
  set(batches)
  set(text "")
  set(count 0)
  list(LENGTH batched left)
  foreach(abs IN LISTS batched)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
    string(APPEND text "#include \"${rel}\"\n")
    set_source_files_properties(${abs} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
    math(EXPR count "${count} + 1")
    math(EXPR left "${left} - 1")
    if(count EQUAL 8 OR left EQUAL 0)
      list(LENGTH batches n)
      set(batch ${bin}/${target}.batches/batch_${n}.cpp)
      file(CONFIGURE OUTPUT ${batch} CONTENT "// Generated: one unity batch of ${target}.\n${text}" @ONLY)
      set_source_files_properties(${batch} TARGET_DIRECTORY ${target}
        PROPERTIES COMPILE_OPTIONS "-iquote;${CMAKE_SOURCE_DIR}")
      list(APPEND batches ${batch})
      set(text "")
      set(count 0)
    endif()
  endforeach()
  if(batches)
    target_sources(${target} PRIVATE ${batches})
    # A batch whose files clash is compiled file by file (cmake/compile-batch).
    get_target_property(launcher ${target} CXX_COMPILER_LAUNCHER)
    if(NOT launcher)
      set(launcher "")
    endif()
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
      ${CMAKE_SOURCE_DIR}/cmake/compile-batch ${launcher})
  endif()
endfunction()

# qel_test_suite(<module> SOURCES ... [LIBS ...] [ENV ...] [TIMEOUT s] [SERIAL]
#                [ALONE suite...])
# One GoogleTest executable per module. ctest runs the tests of a suite a
# few to a process (cmake/QelTestGroups.cmake), named "<module>.<Suite>"
# ("<module>.<Suite>/<n>" for the parts of a large suite) and labelled
# with the module; the suites named after ALONE run every test in a process
# of its own, named "<module>.<Suite>.<Test>" (tests that leave state
# behind in what they load). SERIAL runs each of its groups with no other
# test beside it (tests that work the real client as a person would, whose
# clicks and keys must not wait behind a loaded machine).
function(qel_test_suite module)
  cmake_parse_arguments(T "SERIAL" "TIMEOUT;NAME" "SOURCES;LIBS;ENV;ALONE" ${ARGN})
  if(T_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "qel_test_suite(${module}): unknown arguments ${T_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT T_NAME)
    set(T_NAME test_${module})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(NOT TARGET qel_test_main)
    # Our main gives each test process a temporary folder of its own.
    add_library(qel_test_main STATIC ${CMAKE_SOURCE_DIR}/tests/support/test_main.cpp)
    target_link_libraries(qel_test_main PUBLIC GTest::gtest)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE GTest::gtest qel_test_main ${T_LIBS})
  # The test programs' own code is built for checking, not for speed; the
  # libraries under test keep the build type's level. With the sanitizers,
  # -Og instruments it as fully as -O1 and compiles in half the time;
  # QEL_TEST_CODE_OPT (e.g. -O0) sets another level for it.
  _qel_test_code_options(opt)
  target_compile_options(${T_NAME} PRIVATE ${opt})
  target_compile_definitions(${T_NAME} PRIVATE
    QEL_TEST_DATA_DIR="${QEL_TEST_DATA_DIR}"
    QEL_APP_DIR="${QEL_APP_DIR}"
    QEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QEL_TEST_BIN_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  # Once the whole tree is configured (every module has added its own
  # sources, definitions and properties): the paths by name, the batches.
  # (A deferred call reads its arguments when it runs: EVAL fixes them now.)
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _qel_test_finish [[${T_NAME}]])")
  set(env ${T_ENV})
  if(NOT env MATCHES "(^|;)QEL_WINDIR=")
    list(APPEND env "QEL_WINDIR=${QEL_TEST_WINDIR}")
  endif()
  if(T_SERIAL)
    set(serial TRUE)
  else()
    set(serial FALSE)
  endif()
  _qel_test_groups(${T_NAME} "${module}." ${module} ${T_TIMEOUT} "${env}" ${serial} "${T_ALONE}")
endfunction()

# The ctest tests of a test program, in groups of up to QEL_TEST_GROUP tests
# of one suite a process (see cmake/QelTestGroups.cmake), listed when ctest
# runs and the program is newer than its list.
function(_qel_test_groups target prefix label timeout env serial alone)
  set(group ${QEL_TEST_GROUP})
  if(NOT group MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "QEL_TEST_GROUP is a number of tests, not '${group}'")
  endif()
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_tests.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  string(REPLACE "]==]" "" env "${env}")
  file(GENERATE OUTPUT ${include_file} CONTENT
"if(EXISTS [==[$<TARGET_FILE:${target}>]==])
  if(NOT EXISTS [==[${list_file}]==] OR
     NOT [==[${list_file}]==] IS_NEWER_THAN [==[$<TARGET_FILE:${target}>]==] OR
     NOT [==[${list_file}]==] IS_NEWER_THAN \${CMAKE_CURRENT_LIST_FILE})
    set(EXECUTABLE [==[$<TARGET_FILE:${target}>]==])
    set(WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
    set(PREFIX [==[${prefix}]==])
    set(GROUP ${group})
    set(TIMEOUT ${timeout})
    set(LABEL [==[${label}]==])
    set(ENVIRONMENT [==[${env}]==])
    set(SERIAL ${serial})
    set(ALONE [==[${alone}]==])
    set(OUTPUT [==[${list_file}]==])
    include([==[${CMAKE_SOURCE_DIR}/cmake/QelTestGroups.cmake]==])
  endif()
  include([==[${list_file}]==])
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# The optimisation options of the test programs' own code, into out_var.
function(_qel_test_code_options out_var)
  set(opt)
  if(QEL_TEST_CODE_OPT)
    separate_arguments(opt UNIX_COMMAND "${QEL_TEST_CODE_OPT}")
  elseif(QEL_SANITIZE)
    set(opt -Og)
  endif()
  set(${out_var} "${opt}" PARENT_SCOPE)
endfunction()

function(_qel_test_finish target)
  if(QEL_UNITY)
    _qel_unity_batches(${target})
  endif()
  _qel_test_paths(${target})
  if(QEL_TEST_PCH)
    _qel_test_pch(${target})
  else()
    _qel_force_include_paths(${target})
  endif()
  if(QEL_INCLUDE_CHECK)
    _qel_include_check(${target})
  endif()
endfunction()

# The paths header (see _qel_test_paths) included first by every source of
# the target, when the target has one.
function(_qel_force_include_paths target)
  get_target_property(header ${target} QEL_PATHS_HEADER)
  if(header)
    target_compile_options(${target} PRIVATE "SHELL:-include ${header}")
  endif()
endfunction()

# Precompiled header of the test code (QEL_TEST_PCH, on in scripts/test):
# GoogleTest (and the standard headers it reads), then the declarations of
# the path values (see _qel_test_paths) under every name any test program
# uses, nothing of ours besides. One for the whole build, made by the
# target qel_test_pch with the flags of the test programs' own code, and
# used by every test source, batch or not: GoogleTest is parsed once per
# build instead of once per file (the precompiled file is large, some 85 MB).
# The header of declarations is named as written ("qel_test_paths.h", found
# through -iquote), not by its path in the build folder: the generated
# header that includes both then reads the same in every clone, and the
# compiler cache serves the precompiled header, and through it every test
# object, to a fresh clone. (The compiler cache needs CCACHE_SLOPPINESS
# pch_defines,time_macros for it: scripts/compiler-cache.)
# Sources from outside tests/ are compiled as in their library, without it.
function(_qel_test_pch target)
  get_target_property(header ${target} QEL_PATHS_HEADER)
  set(dir ${CMAKE_BINARY_DIR}/qel_test_pch)
  # Every program's names so far (the last program's call leaves them all).
  get_property(names GLOBAL PROPERTY QEL_TEST_PATH_NAMES)
  list(REMOVE_DUPLICATES names)
  list(SORT names)
  set(decls "// Generated: the path values a test program may name; each program defines its own.\n#pragma once\n")
  foreach(name IN LISTS names)
    string(APPEND decls "extern const char* const qel_path_${name};\n")
  endforeach()
  file(CONFIGURE OUTPUT ${dir}/qel_test_paths.h CONTENT "${decls}" @ONLY)
  if(NOT TARGET qel_test_pch)
    file(CONFIGURE OUTPUT ${dir}/qel_test_pch.cpp
      CONTENT "// Generated: makes the test programs' precompiled header.\n" @ONLY)
    add_library(qel_test_pch OBJECT ${dir}/qel_test_pch.cpp)
    target_link_libraries(qel_test_pch PRIVATE GTest::gtest)
    # Exactly the test programs' flags (an executable's -fPIE, not a
    # library's -fPIC), or the compiler would not take the header.
    _qel_test_code_options(opt)
    set_target_properties(qel_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(qel_test_pch PRIVATE -fPIE ${opt} "SHELL:-iquote ${dir}")
    target_precompile_headers(qel_test_pch PRIVATE <gtest/gtest.h> [["qel_test_paths.h"]])
  endif()
  target_compile_options(${target} PRIVATE "SHELL:-iquote ${dir}")
  target_precompile_headers(${target} REUSE_FROM qel_test_pch)
  _qel_target_files(${target} "\\.(cpp|cc|c)$" sources)
  foreach(abs IN LISTS sources)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
    string(FIND "${abs}" "${CMAKE_BINARY_DIR}/" generated)
    if(NOT rel MATCHES "^tests/" AND NOT generated EQUAL 0)
      set_source_files_properties(${abs} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      if(header)
        # Two list items: a source's COMPILE_OPTIONS does not take "SHELL:".
        set_property(SOURCE ${abs} TARGET_DIRECTORY ${target} APPEND PROPERTY
          COMPILE_OPTIONS -include ${header})
      endif()
    endif()
  endforeach()
endfunction()

# The include check (QEL_INCLUDE_CHECK, on in scripts/test's optimised
# build): every test source of the target compiled on its own, for its
# errors only (-fsyntax-only), with the target's flags and precompiled
# header. A test source that uses a name of ours whose header it does not
# include (e.g. a platform call declared in a header it never names) fails
# here, where a unity batch would let it borrow its neighbours' includes.
# The precompiled header holds GoogleTest and the standard headers it reads,
# so a missing standard header that GoogleTest happens to bring is not
# found here. The check's results go through the compiler cache like
# objects (cmake/compile-check).
function(_qel_include_check target)
  _qel_target_files(${target} "\\.cpp$" sources)
  set(checked)
  foreach(abs IN LISTS sources)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
    if(rel MATCHES "^tests/" AND NOT rel MATCHES "\\.batches/")
      list(APPEND checked ${abs})
    endif()
  endforeach()
  if(NOT checked)
    return()
  endif()
  # Each source through a one-line file of its own that names it relative
  # to the tree (found through -iquote), as the unity batches do: the source
  # itself may be a batch's member, which its folder marks as not compiled.
  set(check ${target}_includes)
  get_target_property(bin ${target} BINARY_DIR)
  set(stubs)
  foreach(abs IN LISTS checked)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
    string(REPLACE "/" "_" flat "${rel}")
    set(stub ${bin}/${check}/${flat})
    file(CONFIGURE OUTPUT ${stub} CONTENT "// Generated: the include check of one source.\n#include \"${rel}\"\n" @ONLY)
    list(APPEND stubs ${stub})
  endforeach()
  add_library(${check} OBJECT ${stubs})
  set_source_files_properties(${stubs} TARGET_DIRECTORY ${check}
    PROPERTIES COMPILE_OPTIONS "-iquote;${CMAKE_SOURCE_DIR}")
  # The program's include folders and definitions, with what its libraries
  # bring, and its own options.
  set_target_properties(${check} PROPERTIES
    INCLUDE_DIRECTORIES "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>"
    COMPILE_DEFINITIONS "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>")
  get_target_property(options ${target} COMPILE_OPTIONS)
  if(options)
    set_property(TARGET ${check} PROPERTY COMPILE_OPTIONS "${options}")
  endif()
  target_link_libraries(${check} PRIVATE GTest::gtest)
  # The test program's flags exactly (an executable's -fPIE, not a library's
  # -fPIC), so that its precompiled header serves.
  set_target_properties(${check} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${check} PRIVATE -fPIE -fsyntax-only)
  if(QEL_TEST_PCH)
    target_precompile_headers(${check} REUSE_FROM qel_test_pch)
  endif()
  get_target_property(launcher ${target} CXX_COMPILER_LAUNCHER)
  if(NOT launcher)
    set(launcher "")
  endif()
  list(REMOVE_ITEM launcher ${CMAKE_SOURCE_DIR}/cmake/compile-batch)
  set_property(TARGET ${check} PROPERTY CXX_COMPILER_LAUNCHER
    ${CMAKE_SOURCE_DIR}/cmake/compile-check ${launcher})
endfunction()

# Compile definitions that carry a path of this tree or of the build
# (QEL_APP_DIR="/home/.../build/test/app", "$<TARGET_FILE:...>") would make
# every test source's compile command differ from one clone to the next, so
# a compiler cache could never serve a fresh clone. They become pointers
# instead: each such definition NAME="value" turns into NAME=qel_path_NAME,
# declared in a header every source of the target includes first, and the
# values live in one small generated source of the target. In test code a
# path macro is therefore a const char*, not a string literal: write
# std::string(QEL_APP_DIR) + "/x", not QEL_APP_DIR "/x". A target whose files
# do write it beside a literal keeps that macro a literal, so it still builds,
# but its sources then miss the cache in every new clone; scripts/test names
# such files at the end of its report (from qel-build-notes.txt).
function(_qel_test_paths target)
  get_target_property(defs ${target} COMPILE_DEFINITIONS)
  if(NOT defs)
    return()
  endif()
  get_target_property(bin ${target} BINARY_DIR)
  set(candidates)
  foreach(def IN LISTS defs)
    if(def MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=\"(.*)\"$")
      string(FIND "${CMAKE_MATCH_2}" "${CMAKE_SOURCE_DIR}" in_source)
      string(FIND "${CMAKE_MATCH_2}" "${CMAKE_BINARY_DIR}" in_build)
      string(FIND "${CMAKE_MATCH_2}" "$<" generated)
      if(in_source EQUAL 0 OR in_build EQUAL 0 OR generated EQUAL 0)
        list(APPEND candidates ${CMAKE_MATCH_1})
      endif()
    endif()
  endforeach()
  _qel_path_literals(${target} "${candidates}" literal)
  set(kept)
  set(decls "// Generated by qel_test_suite: the paths of ${target}.\n#pragma once\n")
  set(values "")
  foreach(def IN LISTS defs)
    if(def MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=\"(.*)\"$" AND CMAKE_MATCH_1 IN_LIST candidates
       AND NOT CMAKE_MATCH_1 IN_LIST literal)
      set(name "${CMAKE_MATCH_1}")
      set_property(GLOBAL APPEND PROPERTY QEL_TEST_PATH_NAMES ${name})
      list(APPEND kept "${name}=qel_path_${name}")
      string(APPEND decls "extern const char* const qel_path_${name};\n")
      string(APPEND values "extern const char* const qel_path_${name} = \"${CMAKE_MATCH_2}\";\n")
    else()
      list(APPEND kept "${def}")
    endif()
  endforeach()
  if(values STREQUAL "")
    return()
  endif()
  set_property(TARGET ${target} PROPERTY COMPILE_DEFINITIONS "${kept}")
  file(GENERATE OUTPUT ${bin}/${target}_paths.h CONTENT "${decls}")
  file(GENERATE OUTPUT ${bin}/${target}_paths.cpp CONTENT "${values}")
  # Its text differs from clone to clone: it stays out of the unity batches
  # and the precompiled header, so that only this one small file misses the
  # compiler cache.
  set_source_files_properties(${bin}/${target}_paths.cpp TARGET_DIRECTORY ${target}
    PROPERTIES GENERATED ON SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
  target_sources(${target} PRIVATE ${bin}/${target}_paths.cpp)
  # Every source includes the header first (_qel_force_include_paths, or
  # through the precompiled header).
  set_property(TARGET ${target} PROPERTY QEL_PATHS_HEADER ${bin}/${target}_paths.h)
endfunction()

# The names among names that a source or header of the target writes beside
# a string literal (QEL_APP_DIR "/x"), into out_var; each such line is noted.
function(_qel_path_literals target names out_var)
  set(found)
  if(names)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    file(GLOB_RECURSE headers ${source_dir}/*.h)
    foreach(name IN LISTS names)
      set(pattern "\"[ \t]*${name}([^A-Za-z0-9_]|$)|(^|[^A-Za-z0-9_])${name}[ \t]*\"")
      foreach(file IN LISTS sources headers)
        get_filename_component(abs "${file}" ABSOLUTE BASE_DIR ${source_dir})
        if(NOT abs MATCHES "\\.(cpp|h)$" OR NOT EXISTS ${abs})
          continue()
        endif()
        file(STRINGS ${abs} hits REGEX "${pattern}")
        if(hits)
          list(APPEND found ${name})
          file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
          list(GET hits 0 hit)
          string(STRIP "${hit}" hit)
          file(APPEND ${CMAKE_BINARY_DIR}/qel-build-notes.txt
            "${rel} writes ${name} beside a string literal, so ${target} misses the compiler cache "
            "in a new clone; write std::string(${name}) + \"...\": ${hit}\n")
        endif()
      endforeach()
    endforeach()
    list(REMOVE_DUPLICATES found)
  endif()
  set(${out_var} "${found}" PARENT_SCOPE)
endfunction()

# qel_stored_forms(<target>): the stand-in forms in the calling folder
# (*.form, readable sources) compiled by the display tool's form compiler into
# app/FORMS/<GID in eight hex digits>, the file name by which the forms
# service opens a form; <target> builds them all.
function(qel_stored_forms target)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(compiler ${CMAKE_SOURCE_DIR}/tools/display/forms/compile_forms.py)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.form)
  set(outputs)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} form_line REGEX "^form +0x[0-9A-Fa-f]+")
    string(REGEX REPLACE "^form +0x([0-9A-Fa-f]+).*" "\\1" gid "${form_line}")
    string(TOUPPER "${gid}" gid)
    string(LENGTH "${gid}" gid_length)
    if(gid_length LESS 8)
      math(EXPR pad "8 - ${gid_length}")
      string(REPEAT "0" ${pad} zeros)
      set(gid "${zeros}${gid}")
    endif()
    set(output ${QEL_APP_DIR}/FORMS/${gid})
    # A form with actions also writes them beside itself, named by the form
    # window its objects lie in ("actions-of") when that is another form.
    file(STRINGS ${source} action_lines REGEX "^action ")
    file(STRINGS ${source} actions_of_line REGEX "^actions-of +0x[0-9A-Fa-f]+")
    set(actions_file ${output}.ACT)
    if(actions_of_line)
      string(REGEX REPLACE "^actions-of +0x([0-9A-Fa-f]+).*" "\\1" actions_gid "${actions_of_line}")
      string(TOUPPER "${actions_gid}" actions_gid)
      string(LENGTH "${actions_gid}" actions_gid_length)
      if(actions_gid_length LESS 8)
        math(EXPR pad "8 - ${actions_gid_length}")
        string(REPEAT "0" ${pad} zeros)
        set(actions_gid "${zeros}${actions_gid}")
      endif()
      set(actions_file ${QEL_APP_DIR}/FORMS/${actions_gid}.ACT)
    endif()
    set(actions)
    if(action_lines)
      set(actions BYPRODUCTS ${actions_file})
    endif()
    add_custom_command(OUTPUT ${output} ${actions}
      COMMAND Python3::Interpreter ${compiler} ${QEL_APP_DIR}/FORMS ${source}
      DEPENDS ${source} ${compiler}
      COMMENT "Compiling form ${gid}")
    list(APPEND outputs ${output})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
