# oro_add_module(name SOURCES file... [DESTINATION dir] [API library]): a
# device application module, name.so, built against the device API headers
# and DEVAPI.EXE (OroSdk::devapi), or against the API library named (a
# model's forwarding library, pagerk3 or pagerk2), with hidden visibility so
# that it exports its OroHeader alone. DESTINATION is its output folder
# (default: the project's own). The same function serves the simulator's
# tree and an installed SDK (find_package(OroSdk)).
function(oro_add_module name)
  cmake_parse_arguments(M "" "DESTINATION;API" "SOURCES" ${ARGN})
  if(NOT M_SOURCES)
    message(FATAL_ERROR "oro_add_module(${name}): no SOURCES")
  endif()
  add_library(${name} MODULE ${M_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so" C_VISIBILITY_PRESET hidden
                                           CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(M_DESTINATION)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${M_DESTINATION})
  endif()
  if(NOT M_API)
    set(api OroSdk::devapi)
  elseif(TARGET OroSdk::${M_API})
    set(api OroSdk::${M_API})
  else()
    set(api ${M_API})
  endif()
  # The API library before the C and C++ libraries, so that the device's C
  # support and operators are the ones the module binds to.
  target_link_libraries(${name} PRIVATE ${api} OroSdk::headers)
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
  # The link step completes the module's dependency records, if it has any
  # (oro_depends.h): with the SDK's orodep-stamp, or in the simulator's tree
  # with the one it builds.
  if(DEFINED OroSdk_BIN_DIR)
    set(stamp ${OroSdk_BIN_DIR}/orodep-stamp)
  else()
    add_dependencies(${name} orodep_stamp)
    set(stamp $<TARGET_FILE:orodep_stamp>)
  endif()
  add_custom_command(TARGET ${name} POST_BUILD COMMAND ${stamp} $<TARGET_FILE:${name}> VERBATIM)
endfunction()
