/* Constants that two subsystems (or a peer on the PC side) share, one
 * section per family. */
#ifndef ORO_CODES_H
#define ORO_CODES_H

#include <stdint.h>

/* Serial line watch: the receive patterns of an unowned serial port. The
 * line watch keeps the last four bytes received as a little-endian word (the
 * oldest byte in the low byte) and compares it with these. */
enum {
    /* The low 24 bits of the modem service's protocol codes: the bytes
     * 01 41 00 that start an NCL frame, and 9D AE BF, the KUP frame magic. */
    ORO_MODEM_PROTOCOL_NCL = 0x004101,
    ORO_MODEM_PROTOCOL_KUP = 0xBFAE9D,
    ORO_MODEM_PROTOCOL_MASK = 0xFFFFFF,
};
/* The sync bytes 3E BB C9 6F that start the Mobitex test-command task, as
 * the line watch's register holds them. */
#define ORO_MOBITEX_SYNC_PATTERN 0x6FC9BB3Eu

/* Battery: the items of the device setup request that the simulated
 * battery answers (OroPagerSetup code 4 and the codes no other service
 * takes). */
#define ORO_SETUP_BATTERY_CHARGE_MA 0xBA770001u /* charge current: 500 */
#define ORO_SETUP_BATTERY_LOAD_MA 0xBA770002u   /* load current: 500 */
#define ORO_SETUP_BATTERY_MV 0xBA770003u        /* pack voltage: 4100 */
#define ORO_SETUP_BATTERY_PRESENT 0xBA770004u   /* a battery is fitted: 1 */

/* Diagnostic screens: a typed word packs the last four characters typed,
 * the newest in the low byte. The engineering code opens the engineering
 * pages of the device and radio status screens. */
#define ORO_TYPED_WORD(a, b, c, d) \
    (((unsigned)(unsigned char)(a) << 24) | ((unsigned)(unsigned char)(b) << 16) | \
     ((unsigned)(unsigned char)(c) << 8) | (unsigned)(unsigned char)(d))
#define ORO_ENGINEERING_CODE ORO_TYPED_WORD('$', '5', '?', '!')

/* Radio: the RadioSetup operations, each selected by its option code. The
 * modem service, the radio status screens and applications use the same
 * values; the Mobitex builds keep the values of the operations they share. */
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

#endif
