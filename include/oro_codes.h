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

/* Modem service: what a program on the PC shares with the device when it
 * uses the device as its radio modem (NCL and KUP on a device serial port). */

/* NCL frames: SOH, kind, u16 length, u16 tag, payload, u16 sum, EOT, all
 * fields big-endian; the sum is the 16-bit sum of the bytes from the kind to
 * the end of the payload. Between SOH and EOT the bytes 01, 04, 10, 11 and
 * 13 travel as DLE and the byte plus 0x20. */
enum {
    ORO_NCL_SOH = 0x01,
    ORO_NCL_EOT = 0x04,
    ORO_NCL_DLE = 0x10,
    ORO_NCL_XON = 0x11,
    ORO_NCL_XOFF = 0x13,
    ORO_NCL_ESCAPE_ADD = 0x20,
    ORO_NCL_KIND_COMMAND = 'A',     /* computer to device */
    ORO_NCL_KIND_UNSOLICITED = 'B', /* device to computer, tag ORO_NCL_NO_TAG */
    ORO_NCL_KIND_REPLY = 'C',       /* device to computer, the command's tag */
    ORO_NCL_NO_TAG = 0xFFFF,
    ORO_NCL_HEADER_BYTES = 5,       /* kind, length, tag */
    ORO_NCL_FRAME_LIMIT = 2062,     /* unescaped bytes between SOH and EOT */
    ORO_NCL_SDU_LIMIT = 2048,
};

/* KUP frames from the device's modem service carry their sum; while the
 * computer holds the link in standby each frame follows four FF bytes. */
#define ORO_KUP_STANDBY_PREFIX 0xFFFFFFFFu

/* The Z7 session lock. Both ends keep a chain value of their own and the
 * other end's; a scrambled block walks its data in overlapping 32-bit
 * windows (little-endian) and ends with a 4-byte trailer that carries the
 * sender's final chain value. For window k of a block of n data bytes:
 *   table word  T(i) = the little-endian word at byte i of the table
 *   index       i_k = (ORO_Z7_INDEX_FACTOR * (n % 10) + ORO_Z7_INDEX_STEP * k) % ORO_Z7_TABLE_WORDS
 *   scramble    s = w ^ chain ^ T(i_k)
 *   next chain  chain = rotl(chain ^ s, ORO_Z7_ROTATE) + T((i_k + ORO_Z7_MIX_OFFSET) % ORO_Z7_TABLE_WORDS)
 *   next window start + ORO_Z7_STEPS nibble (k + mode) % 4 (low nibble
 *               first), and a last window at n - 4 when the steps did not
 *               reach the end; a block of 1-3 bytes has one window of just
 *               its bytes (the word's other bytes count as 0)
 *   last step   chain = rotl(chain ^ n, ORO_Z7_ROTATE) + T(ORO_Z7_MIX_OFFSET)
 *   trailer     final chain ^ the other end's chain ^ T(ORO_Z7_MODE_WORD + mode)
 * The device's chain starts at ticks * ORO_Z7_CHAIN_MUL + ORO_Z7_CHAIN_ADD
 * when a session opens; the computer starts its own with the value it sends
 * in Z7 'L'. */
#define ORO_Z7_TABLE_BYTES                                                                          \
    {0x3A, 0xC5, 0x17, 0x9E, 0x62, 0x0B, 0xD4, 0x48, 0xF1, 0x2D, 0x86, 0x73, 0xBC, 0x05, 0xE9, 0x5F, \
     0x91, 0x24, 0x6E, 0xA7, 0x1C, 0xD8, 0x43, 0xFA, 0x35, 0x8B, 0x70, 0xCE, 0x09, 0x54, 0xB2, 0x6D, \
     0xE6, 0x1F, 0x98, 0x47, 0xAD, 0x32, 0xCB, 0x7E, 0x14, 0x89}
enum {
    ORO_Z7_TABLE_SIZE = 42,
    ORO_Z7_TABLE_WORDS = 39, /* table words start at bytes 0-38 */
    ORO_Z7_INDEX_FACTOR = 4,
    ORO_Z7_INDEX_STEP = 5,
    ORO_Z7_MIX_OFFSET = 11,
    ORO_Z7_ROTATE = 7,
    ORO_Z7_STEPS = 0x4231, /* window steps 1, 3, 2, 4 */
    ORO_Z7_MODE_WORD = 33, /* modes 1-3: table words 34-36 */
    ORO_Z7_TRAILER_BYTES = 4,
    ORO_Z7_MODE_LIMIT = 3,
};
#define ORO_Z7_CHAIN_MUL 0x9E3779B1u
#define ORO_Z7_CHAIN_ADD 0x7F4A7C15u

#endif
