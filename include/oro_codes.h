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

#endif
