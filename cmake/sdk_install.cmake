# What `cmake --install build --prefix P` puts in P: the SDK.
#   P/include/              the device API headers
#   P/bin/                  orosim, DEVAPI.EXE and the forwarding libraries, the
#                           four OS builds, the French locale module and the tools
#   P/bin/headless/         the OS builds' twins without the window (for /HI)
#                           (orodep-stamp, which oro_add_module runs, among them)
#   P/lib/cmake/OroSdk/     find_package(OroSdk): OroSdk::devapi, oro_add_module
#   P/lib/pkgconfig/        oro-sdk.pc
include(CMakePackageConfigHelpers)
file(GLOB oro_api_headers ${CMAKE_SOURCE_DIR}/include/*.h)
install(FILES ${oro_api_headers} DESTINATION include)
set(oro_sdk_programs orosim pixconv modsizer orodep_stamp orodump)
if(TARGET scaffold)
  list(APPEND oro_sdk_programs scaffold)
endif()
install(TARGETS ${oro_sdk_programs} RUNTIME DESTINATION bin)
set(oro_sdk_libraries devapi)
foreach(optional pagerk3 pagerk2 french_module)
  if(TARGET ${optional})
    list(APPEND oro_sdk_libraries ${optional})
  endif()
endforeach()
foreach(build ${ORO_OS_BUILDS})
  list(APPEND oro_sdk_libraries OS${build})
endforeach()
install(TARGETS ${oro_sdk_libraries} LIBRARY DESTINATION bin)
foreach(build ${ORO_OS_BUILDS})
  install(TARGETS OS${build}_headless LIBRARY DESTINATION bin/headless)
endforeach()
write_basic_package_version_file(${CMAKE_BINARY_DIR}/sdk/OroSdkConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/OroSdkConfig.cmake ${CMAKE_SOURCE_DIR}/cmake/OroModule.cmake
              ${CMAKE_BINARY_DIR}/sdk/OroSdkConfigVersion.cmake
        DESTINATION lib/cmake/OroSdk)
configure_file(${CMAKE_SOURCE_DIR}/cmake/oro-sdk.pc.in ${CMAKE_BINARY_DIR}/sdk/oro-sdk.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/sdk/oro-sdk.pc DESTINATION lib/pkgconfig)
