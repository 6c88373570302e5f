// The hardware identification record an OS build carries for the SDK tools.
// Each build defines its one record, in the section HWID, with
// ORO_HARDWARE_ID(device class, network, name); "used" keeps it although no
// code refers to it.
#pragma once

struct HardwareIdRecord {
    char tag[4];               // "WHKQ"
    unsigned char zero;
    unsigned char deviceClass;  // 1 pager, 4 handheld
    unsigned char network;      // 1 Mobitex, 2 DataTAC
    unsigned char processor;    // 1 Intel
    char name[50];              // zero-filled
    char endTag[4];             // "QRKQ"
    unsigned char extra[4];
    unsigned char fill[283];
};
static_assert(sizeof(HardwareIdRecord) == 349, "the HWID section holds 349 bytes");

#define ORO_HARDWARE_ID(device_class, network, name)                                            \
    __attribute__((used, section("HWID"))) const HardwareIdRecord hardwareIdRecord = {          \
        {'W', 'H', 'K', 'Q'}, 0, (device_class), (network), 1, name, {'Q', 'R', 'K', 'Q'}, {0, 0, 0, 0}, {}}
