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

/* Mobitex radio: the RadioSetup operations of the Mobitex builds beyond
 * those above (RadioOptClaimOwner and RadioOptQueryClass17 keep their
 * values there). */
enum RadioSetupMobitexOption {
    RadioOptInfoRequest = 0x524D0001,      /* a radio information request answered in place */
    RadioOptForwardRadio = 0x524D0002,     /* a kernel message to the radio task */
    RadioOptForwardRelay = 0x524D0003,     /* a kernel message to the radio request relay */
    RadioOptParameterRequest = 0x524D0004, /* a parameter request in an MPAK slot */
    RadioOptReadTrafNum = 0x524D0005,      /* the traffic-number byte */
};

/* The serial test-command task's sync bytes 3E BB C9 6F as the line
 * watch's receive register holds them (the oldest byte lowest). */
enum { MobitexTestSyncPattern = 0x6FC9BB3E };

#endif
