# The storage sources of the OS builds, by model; included with
# ORO_STORAGE_DIR set to this folder (by storage/CMakeLists.txt, and by the
# fuzz tree, which compiles them with the flash double). Outside the OS
# builds they also need kernel/crc32.cpp (ORO_STORAGE_KERNEL_SOURCES).
set(ORO_STORAGE_COMMON_SOURCES
  ${ORO_STORAGE_DIR}/flash_device.cpp
  ${ORO_STORAGE_DIR}/flash_layout.cpp
  ${ORO_STORAGE_DIR}/layout_setup.cpp
  ${ORO_STORAGE_DIR}/config_block.cpp
  ${ORO_STORAGE_DIR}/fs_core.cpp
  ${ORO_STORAGE_DIR}/fs_index.cpp
  ${ORO_STORAGE_DIR}/fs_mount.cpp
  ${ORO_STORAGE_DIR}/db_api.cpp
  ${ORO_STORAGE_DIR}/db_file.cpp
  ${ORO_STORAGE_DIR}/storage_init.cpp
  CACHE INTERNAL "storage sources of every OS build")
set(ORO_STORAGE_HANDHELD_SOURCES ${ORO_STORAGE_DIR}/compact.cpp
  CACHE INTERNAL "storage sources of the handheld builds")
set(ORO_STORAGE_PAGER_SOURCES ${ORO_STORAGE_DIR}/compact_pager.cpp
  CACHE INTERNAL "storage sources of the pager builds")
set(ORO_STORAGE_KERNEL_SOURCES ${ORO_STORAGE_DIR}/../kernel/crc32.cpp
  CACHE INTERNAL "kernel sources the storage sources call, for builds without the kernel")
