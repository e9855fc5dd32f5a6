# Helpers shared by every module's CMakeLists.txt.
#
# Built modules keep the system's own file names (no "lib" prefix, the
# system's extension) and live in ${QEL_APP_DIR}, laid out as an installed
# client: shared objects beside the program, tools in TOOL/.

set(QEL_APP_DIR ${CMAKE_BINARY_DIR}/app CACHE INTERNAL "")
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
function(qel_tool_file target filename)
  string(REGEX MATCH "^[^.]+" base "${filename}")
  string(REGEX REPLACE "^[^.]+" "" ext "${filename}")
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME "${base}" SUFFIX "${ext}"
    LIBRARY_OUTPUT_DIRECTORY ${QEL_APP_DIR}/TOOL
    BUILD_RPATH "\$ORIGIN/..;\$ORIGIN"
    INSTALL_RPATH "\$ORIGIN/..;\$ORIGIN")
endfunction()

# qel_program(<target>): an executable beside the modules.
function(qel_program target)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${QEL_APP_DIR}
    BUILD_RPATH "\$ORIGIN"
    INSTALL_RPATH "\$ORIGIN")
endfunction()

# qel_test_suite(<module> SOURCES ... [LIBS ...] [ENV ...] [TIMEOUT s])
# One GoogleTest executable per module; every test carries the module's
# label and a name "<module>.<Suite>.<Test>".
function(qel_test_suite module)
  cmake_parse_arguments(T "" "TIMEOUT;NAME" "SOURCES;LIBS;ENV" ${ARGN})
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
  target_compile_definitions(${T_NAME} PRIVATE
    QEL_TEST_DATA_DIR="${QEL_TEST_DATA_DIR}"
    QEL_APP_DIR="${QEL_APP_DIR}"
    QEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QEL_TEST_BIN_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  gtest_discover_tests(${T_NAME}
    TEST_PREFIX "${module}."
    PROPERTIES LABELS ${module} TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${T_ENV}"
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60)
endfunction()
