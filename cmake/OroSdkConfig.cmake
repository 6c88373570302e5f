# The ORO SDK, installed: find_package(OroSdk REQUIRED) gives
#   OroSdk::headers                the device API headers
#   OroSdk::devapi                 DEVAPI.EXE with them
#   OroSdk::pagerk3, OroSdk::pagerk2   the forwarding libraries of the
#                                  Mobitex handheld and pager models
#   oro_add_module(name SOURCES ... [API pagerk3|pagerk2])   a device
#                                  application module
#   OroSdk_SIMULATOR               the simulator, orosim, to run modules in
#   OroSdk_BIN_DIR                 the SDK's programs and the OS builds
get_filename_component(_oro_sdk_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
set(OroSdk_BIN_DIR "${_oro_sdk_prefix}/bin")
set(OroSdk_INCLUDE_DIR "${_oro_sdk_prefix}/include")
set(OroSdk_SIMULATOR "${OroSdk_BIN_DIR}/orosim")
if(NOT TARGET OroSdk::headers)
  # __NO_CTYPE keeps the host's <ctype.h> from inlining its own class tests
  # (see oro_clib.h).
  add_library(OroSdk::headers INTERFACE IMPORTED)
  set_target_properties(OroSdk::headers PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${OroSdk_INCLUDE_DIR}"
    INTERFACE_COMPILE_DEFINITIONS "__NO_CTYPE=1")
  add_library(OroSdk::devapi SHARED IMPORTED)
  set_target_properties(OroSdk::devapi PROPERTIES
    IMPORTED_LOCATION "${OroSdk_BIN_DIR}/DEVAPI.EXE"
    IMPORTED_SONAME "DEVAPI.EXE"
    INTERFACE_LINK_LIBRARIES OroSdk::headers)
  # Each forwarding library binds to its Mobitex OS build when it is loaded.
  foreach(_oro_fwd pagerk3:HandheldMobitex pagerk2:PagerMobitex)
    string(REPLACE ":" ";" _oro_fwd "${_oro_fwd}")
    list(GET _oro_fwd 0 _oro_lib)
    list(GET _oro_fwd 1 _oro_os)
    if(EXISTS "${OroSdk_BIN_DIR}/${_oro_lib}.exe")
      add_library(OroSdk::${_oro_lib} SHARED IMPORTED)
      set_target_properties(OroSdk::${_oro_lib} PROPERTIES
        IMPORTED_LOCATION "${OroSdk_BIN_DIR}/${_oro_lib}.exe"
        IMPORTED_SONAME "${_oro_lib}.exe"
        IMPORTED_LINK_DEPENDENT_LIBRARIES "${OroSdk_BIN_DIR}/OS${_oro_os}.so"
        INTERFACE_LINK_LIBRARIES OroSdk::headers)
    endif()
  endforeach()
endif()
include("${CMAKE_CURRENT_LIST_DIR}/OroModule.cmake")
unset(_oro_sdk_prefix)
unset(_oro_fwd)
unset(_oro_lib)
unset(_oro_os)
