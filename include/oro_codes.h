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
#define ORO_TYPED_WORD(a, b, c, d)                                                 \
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

/* Mobitex radio: the RadioSetup operations of the Mobitex builds beyond
 * RadioOptClaimOwner and RadioOptQueryClass17 above. */
enum RadioSetupMobitexOption {
    RadioOptInfoRequest = 0x524D0001,      /* a radio information request answered in place */
    RadioOptForwardRadio = 0x524D0002,     /* a kernel message to the radio task */
    RadioOptForwardRelay = 0x524D0003,     /* a kernel message to the radio request relay */
    RadioOptParameterRequest = 0x524D0004, /* a parameter request in an MPAK slot */
    RadioOptReadTrafNum = 0x524D0005,      /* the traffic-number byte */
};

/* ---- Device setup requests (OroPagerSetup) and the debug link ---------- */

/* Small codes: diagnostics. Code 4 and every code without a service are
 * answered by the simulated battery's setup query. */
enum {
    ORO_SETUP_HEAP_DUMP = 0,       /* argument: task, or negative for every block */
    ORO_SETUP_TRACE_BYTES = 1,     /* argument: address; 16 bytes are traced */
    ORO_SETUP_HEAP_STATISTICS = 2, /* returns the HeapStatistics record's address */
    ORO_SETUP_KEY_LISTENER = 3,    /* the calling task receives every key event */
    ORO_SETUP_BATTERY_QUERY = 4,
    ORO_SETUP_RELOCATION_TEST = 5, /* moves the file-system area (the /T test point) */
    ORO_SETUP_APP_PARAMETERS = 6   /* returns the /AP text table's address */
};

/* Selectors of the other services, with the argument each takes. */
#define ORO_SETUP_LOW_MEMORY 0x53550001u      /* OroSetupLowMemory*: {switch, threshold in bytes} */
#define ORO_SETUP_COPY_MEMORY 0x53550002u     /* OroSetupCopy*: {source, destination, byte count} */
#define ORO_SETUP_PROGRAM_FLASH 0x53550003u   /* OroSetupFlashProgram*: {flash address, data, byte count} */
#define ORO_SETUP_ERASE_SECTOR 0x53550004u    /* the flash address of the sector */
#define ORO_SETUP_MOUNT 0x53550005u           /* OroSetupMount*: {sector count, area base} */
#define ORO_SETUP_POST_EVENT_1004 0x53550006u /* posts kernel event 0x1004 to level 5 */
#define ORO_SETUP_VIBRATOR 0x53550007u        /* OroSetupVibrator*: four u16 in ticks */
#define ORO_SETUP_CLAIM_OWNER 0x53550008u     /* 1 when the privileged-owner slot was claimed */
#define ORO_SETUP_RESTART_IDLE 0x53550009u    /* the last key activity becomes now */
#define ORO_SETUP_FAKE_APP_RECORD 0x5355000Au /* the record OroGetLoadedAppInfo fills next */
#define ORO_SETUP_CONFIG_FLAGS 0x5355000Bu    /* the new configuration flag word */
#define ORO_SETUP_BATTERY_VALUE 0x5355000Cu   /* the battery status page's value */

/* Setup results besides the services' own. */
#define ORO_SETUP_BAD_RECORD (-1) /* a record or an address that cannot be used */

typedef struct OroSetupLowMemory {
    uint32_t low_memory_switch;
    uint32_t reserve_threshold;
} OroSetupLowMemory;

typedef struct OroSetupCopy {
    const void* source;
    void* destination;
    uint32_t count;
} OroSetupCopy;

typedef struct OroSetupFlashProgram {
    void* flash_address;
    const void* data;
    uint32_t count;
} OroSetupFlashProgram;

typedef struct OroSetupMount {
    uint32_t sector_count;
    void* area_base;
} OroSetupMount;

typedef struct OroSetupVibrator {
    uint16_t on, off, pause, pulses;
} OroSetupVibrator;

/* The debug link's loader-mode guard: the first payload word of command
 * 0x9B8 must hold it. */
#define ORO_DEBUG_LOADER_GUARD 0x44414F4Cu /* its bytes spell "LOAD" */

/* ---- The crash dump in the flash image ---------------------------------
 * Offsets from the start of the fixed sector (the image file's last 64 KB). */
#define ORO_DUMP_UNIT 0xA000u /* its 8 KB erase unit, shared with the configuration block */
#define ORO_DUMP_UNIT_BYTES 0x2000u
#define ORO_DUMP_KEPT_BYTES 128u /* at 0xA000: carried over (the configuration block) */
#define ORO_DUMP_HEADER 0xA100u  /* 52-byte header */
#define ORO_DUMP_HEADER_BYTES 52u
#define ORO_DUMP_TRACE_RING 0xA140u /* the trace staging ring, oldest byte first */
#define ORO_DUMP_TRACE_RING_BYTES 4096u
#define ORO_DUMP_RECORDS 0xB140u     /* the records of the dumps that followed */
#define ORO_DUMP_RECORDS_END 0xBFFFu /* not reached */
/* Header fields: version banner (16 bytes, zero padded), build date (12,
 * with its NUL), build time (9, with its NUL), a reserved byte, the host's
 * local time as second, minute, hour, day, month, weekday and u16 year, two
 * reserved bytes, the u32 device tick. */
#define ORO_DUMP_HEADER_BANNER 0u
#define ORO_DUMP_HEADER_DATE 16u
#define ORO_DUMP_HEADER_TIME 28u
#define ORO_DUMP_HEADER_CLOCK 38u
#define ORO_DUMP_HEADER_TICK 48u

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
