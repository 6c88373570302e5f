# Device-OS sources of the key processing. The key map is the model's own.
oro_os_sources(COMMON
  ${CMAKE_CURRENT_LIST_DIR}/keypad.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_registrations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/roll_accumulator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lock_indicator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keypad_lcd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keypad_services.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exports_keypad.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keypad_hooks.cpp
)
oro_os_sources(HANDHELD ${CMAKE_CURRENT_LIST_DIR}/key_map_handheld.cpp)
oro_os_sources(PAGER ${CMAKE_CURRENT_LIST_DIR}/key_map_pager.cpp)
