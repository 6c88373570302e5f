// Trace module ids, one per source module. Each subsystem owns a range so
// that folders can add ids without touching each other's lists.
#pragma once

enum TraceModuleRange : unsigned {
    TRACE_RANGE_KERNEL = 0x010,   // os/kernel/, port/       0x010-0x05F
    TRACE_RANGE_HOST = 0x060,     // host/, hw/              0x060-0x08F
    TRACE_RANGE_DISPLAY = 0x090,  // os/display/, os/keypad/ 0x090-0x0AF
    TRACE_RANGE_STORAGE = 0x0B0,  // os/storage/             0x0B0-0x0CF
    TRACE_RANGE_SERIAL = 0x0D0,   // os/serial/, hw/serial/  0x0D0-0x0DF
    TRACE_RANGE_RADIO = 0x0E0,    // os/radio/, hw/radio/, hw/netsim/ 0x0E0-0x11F
    TRACE_RANGE_MODEM = 0x120,    // os/modem/               0x120-0x13F
    TRACE_RANGE_VARIANT = 0x140,  // variants/               0x140-0x14F
    TRACE_RANGE_SERVICES = 0x150, // os/services/, os/led/, hw/ devices of the services 0x150-0x18F
};

enum TraceModule : unsigned {
    TRACE_MODULE_KERNEL_LEVELS = TRACE_RANGE_KERNEL + 0,
    TRACE_MODULE_KERNEL_TIMERS = TRACE_RANGE_KERNEL + 1,
    TRACE_MODULE_TIME_BASE = TRACE_RANGE_KERNEL + 2,
    TRACE_MODULE_BOOT = TRACE_RANGE_KERNEL + 3,
    TRACE_MODULE_FATAL = TRACE_RANGE_KERNEL + 4,
    TRACE_MODULE_TASKS = TRACE_RANGE_KERNEL + 5,
    TRACE_MODULE_APP_MESSAGES = TRACE_RANGE_KERNEL + 6,
    TRACE_MODULE_CALLBACKS = TRACE_RANGE_KERNEL + 7,
    TRACE_MODULE_APP_TIMERS = TRACE_RANGE_KERNEL + 8,
    TRACE_MODULE_CALL_GATES = TRACE_RANGE_KERNEL + 9,
    TRACE_MODULE_SYSTEM_TASK = TRACE_RANGE_KERNEL + 10,
    TRACE_MODULE_APP_START = TRACE_RANGE_KERNEL + 11,
    TRACE_MODULE_HEAP = TRACE_RANGE_KERNEL + 12,
    TRACE_MODULE_FORMAT = TRACE_RANGE_KERNEL + 13,
    TRACE_MODULE_LEVEL_STUBS = TRACE_RANGE_KERNEL + 14,
    TRACE_MODULE_NOT_BUILT = TRACE_RANGE_KERNEL + 15,
    TRACE_MODULE_CHECK_ALLOC = TRACE_RANGE_KERNEL + 16,
    TRACE_MODULE_DEVICE_THREAD = TRACE_RANGE_KERNEL + 17,
    TRACE_MODULE_OBJECTS = TRACE_RANGE_KERNEL + 18,

    TRACE_MODULE_SIM_RUN = TRACE_RANGE_HOST + 0,
    TRACE_MODULE_MODULE_LOADER = TRACE_RANGE_HOST + 1,
    TRACE_MODULE_FLASH_SIM = TRACE_RANGE_HOST + 2,

    // os/storage/ adds its ids from TRACE_RANGE_STORAGE in os/storage/trace_ids.h
};
