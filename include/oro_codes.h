/* Constants that two subsystems of the device OS, or the OS and a peer on
 * the PC, share. One section per family. */
#ifndef ORO_CODES_H
#define ORO_CODES_H

#include <stdint.h>

/* RadioSetup operations: the option code selects one. The modem service,
 * the radio status screens and applications use the same values; the
 * Mobitex builds keep the values of the operations they share. */
enum RadioSetupOption {
    RadioOptDescribeSdu = 0x52530001,
    RadioOptReleaseSdu = 0x52530002,
    RadioOptQueryInfo = 0x52530003,
    RadioOptQueryClass17 = 0x52530004,
    RadioOptPowerSave = 0x52530005,
    RadioOptPower = 0x52530006,
    RadioOptMode400 = 0x52530007,
    RadioOptMode800 = 0x52530008,
    RadioOptMode1000 = 0x52530009,
    RadioOptClaimOwner = 0x5253000A,
    RadioOptRawRequest = 0x5253000B,
    RadioOptRawValue = 0x5253000C,
    RadioOptNotify363 = 0x5253000D,
    RadioOptSetModemProtocol = 0x5253000E,
    RadioOptGetModemProtocol = 0x5253000F,
};

/* The modem service's protocol codes: the low 24 bits of the first three
 * bytes of an NCL or a KUP frame, first byte lowest. */
enum {
    RadioModemProtocolNcl = 0x004101,
    RadioModemProtocolKup = 0xBFAE9D,
};

#endif
