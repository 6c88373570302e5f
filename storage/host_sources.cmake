# The flash simulation of the simulator host, built into every OS build.
oro_os_sources(COMMON ${CMAKE_SOURCE_DIR}/host/flash_sim.cpp)
