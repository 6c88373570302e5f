# Shared build helpers.
#
# OS-build sources: every subsystem folder hands its device-OS sources to one
# of five lists; variants/CMakeLists.txt compiles the common list once per OS
# build, together with the model list and the network list of that build.
#   oro_os_sources(COMMON|HANDHELD|PAGER|DATATAC|MOBITEX|SHARED_ONLY file...)
# SHARED_ONLY sources go into the shared OS builds and not into the static
# libraries the tests link.
define_property(GLOBAL PROPERTY ORO_OS_COMMON   BRIEF_DOCS "x" FULL_DOCS "x")
define_property(GLOBAL PROPERTY ORO_OS_HANDHELD BRIEF_DOCS "x" FULL_DOCS "x")
define_property(GLOBAL PROPERTY ORO_OS_PAGER    BRIEF_DOCS "x" FULL_DOCS "x")
define_property(GLOBAL PROPERTY ORO_OS_DATATAC  BRIEF_DOCS "x" FULL_DOCS "x")
define_property(GLOBAL PROPERTY ORO_OS_MOBITEX  BRIEF_DOCS "x" FULL_DOCS "x")
define_property(GLOBAL PROPERTY ORO_OS_SHARED_ONLY BRIEF_DOCS "x" FULL_DOCS "x")

function(oro_os_sources kind)
  set(abs)
  foreach(f ${ARGN})
    get_filename_component(p ${f} ABSOLUTE)
    list(APPEND abs ${p})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY ORO_OS_${kind} ${abs})
endfunction()

# oro_add_gtest(name SOURCES ... LIBS ...): one GoogleTest binary registered with CTest.
function(oro_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Where the binaries under test and the sources are, for tests that run
  # programs or read fixtures; the environment may override both.
  target_compile_definitions(${name} PRIVATE ORO_BIN_DIR_DEFAULT="${ORO_BIN_DIR}" ORO_SRC_DIR_DEFAULT="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "ORO_BIN=${ORO_BIN_DIR}" ENVIRONMENT "ORO_SRC=${CMAKE_SOURCE_DIR}")
endfunction()
include(GoogleTest OPTIONAL)

# oro_add_module(name SOURCES ... [DESTINATION dir] [API library]): a device
# application module linked against DEVAPI.EXE (or against the API library
# named, such as a model's forwarding library pagerk3 or pagerk2), built
# into build/bin (or dir). The link step writes the own addresses into its
# dependency records, if it has any (include/oro_depends.h).
function(oro_add_module name)
  cmake_parse_arguments(M "" "DESTINATION;API" "SOURCES" ${ARGN})
  if(NOT M_API)
    set(M_API devapi)
  endif()
  add_library(${name} MODULE ${M_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
  if(M_DESTINATION)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${M_DESTINATION})
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/include)
  target_link_libraries(${name} PRIVATE ${M_API})
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
  add_dependencies(${name} orodep_stamp)
  add_custom_command(TARGET ${name} POST_BUILD COMMAND $<TARGET_FILE:orodep_stamp> $<TARGET_FILE:${name}> VERBATIM)
endfunction()
