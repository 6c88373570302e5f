# Shared build helpers.
#
# OS-build sources: every subsystem folder hands its device-OS sources to one
# of five lists; variants/CMakeLists.txt compiles the common list once per OS
# build, together with the model list and the network list of that build.
#   oro_os_sources(COMMON|HANDHELD|PAGER|DATATAC|MOBITEX|WINDOW|WINDOW_DATATAC|WINDOW_MOBITEX|SHARED_ONLY file...)
# WINDOW sources are the device window's (they use FLTK and X11), for every
# build or for the builds of one network: they go into the OS builds that
# open a window and not into their headless twins.
# SHARED_ONLY sources go into the shared OS builds and not into the static
# libraries the tests link.
define_property(GLOBAL PROPERTY ORO_OS_COMMON   BRIEF_DOCS "x" FULL_DOCS "x")
define_property(GLOBAL PROPERTY ORO_OS_HANDHELD BRIEF_DOCS "x" FULL_DOCS "x")
define_property(GLOBAL PROPERTY ORO_OS_PAGER    BRIEF_DOCS "x" FULL_DOCS "x")
define_property(GLOBAL PROPERTY ORO_OS_DATATAC  BRIEF_DOCS "x" FULL_DOCS "x")
define_property(GLOBAL PROPERTY ORO_OS_MOBITEX  BRIEF_DOCS "x" FULL_DOCS "x")
define_property(GLOBAL PROPERTY ORO_OS_WINDOW   BRIEF_DOCS "x" FULL_DOCS "x")
define_property(GLOBAL PROPERTY ORO_OS_WINDOW_DATATAC BRIEF_DOCS "x" FULL_DOCS "x")
define_property(GLOBAL PROPERTY ORO_OS_WINDOW_MOBITEX BRIEF_DOCS "x" FULL_DOCS "x")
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

# oro_write_if_changed(path content): writes a file made at configure time
# only when its content differs from what is there, so that configuring
# again does not make everything built from it out of date.
function(oro_write_if_changed path content)
  if(EXISTS ${path})
    file(READ ${path} old)
    if("${old}" STREQUAL "${content}")
      return()
    endif()
  endif()
  file(WRITE ${path} "${content}")
endfunction()
