/* The Radio family of the device API in the Mobitex builds: registration,
 * MPAKs (Mobitex packets) sent and received through seven MPAK slots, the
 * signal and status of the radio, the skip number, networks, and the
 * RadioSetup operations (selectors in oro_codes.h). Radio events reach a
 * registered task as application messages of device 6 (DEVICE_RADIO).
 * oro.h declares the Mobitex-only calls always; a Mobitex application
 * defines ORO_MOBITEX before it includes oro.h to get the Mobitex forms of
 * the calls both networks have (RadioChangeNetworks, RadioGetDetailedInfo,
 * RadioGetAvailableNetworks, RadioStopReception) in place of the DataTAC
 * ones. */
#ifndef ORO_RADIO_MOBITEX_H
#define ORO_RADIO_MOBITEX_H

#include "oro_codes.h"
#include "oro_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the Mobitex Radio calls. */
enum {
    MPAK_ERR_NOT_REGISTERED = -1,
    MPAK_ERR_SLOT_FREE = -2,   /* no task holds the slot */
    MPAK_ERR_NO_SLOT = -3,     /* fewer than four free slots */
    MPAK_ERR_BAD_MPAK = -4,    /* the MPAK or its length cannot be encoded or decoded */
    MPAK_ERR_BAD_TAG = -5,     /* a tag outside 0-6 */
    MPAK_ERR_NOT_USABLE = -6,  /* no own MAN yet, radio not on, or the battery too low */
    MPAK_ERR_BAD_SKIP = -7     /* a skip number other than 0, 1, 2, 4, 8, 16 */
};

enum {
    MPAK_SLOTS = 7,
    MPAK_MAX_DATA = 512,        /* data behind an application header */
    MPAK_MAX_RAW = 560,         /* a whole MPAK */
    MPAK_SLOT_BYTES = 568,      /* the room of a slot (parameter requests) */
    MPAK_HEADER_RECORD_BYTES = 38
};

/* MPAK types of class 0 (PSUBCOM) and flags. */
enum { MPAK_TYPE_TEXT = 1, MPAK_TYPE_DATA = 2, MPAK_TYPE_STATUS = 3, MPAK_TYPE_HPDATA = 4 };
enum {
    MPAK_FLAG_MAILBOX = 0x01, /* the network may keep it in the mailbox */
    MPAK_FLAG_POSACK = 0x02,  /* a positive acknowledgement is wanted */
    MPAK_FLAG_SENDLIST = 0x04,
    MPAK_FLAG_UNKNOWN = 0x08
};
/* Traffic states the network sets (MpakHeader.traffic_state, 0-7). */
enum {
    MPAK_TRAFFIC_FROM_MAILBOX = 1,  /* delivered from the mailbox */
    MPAK_TRAFFIC_STORED = 2,        /* kept in the mailbox (notice to the sender) */
    MPAK_TRAFFIC_RETURNED = 3,      /* addressee absent or out of coverage */
    MPAK_TRAFFIC_INBOX_FULL = 5     /* addressee's inbox full */
};

/* The application header of RadioSendMpak and RadioGetMpak (38 bytes,
 * little-endian, no padding). */
typedef struct __attribute__((packed)) MpakHeader {
    uint32_t sender;     /* written by the OS on send */
    uint32_t addressee;
    uint32_t type;       /* send: its low byte is MPAK byte 7 (class and EF bits included);
                            receive: the type of a class-0 MPAK, else 0 */
    uint32_t hp_id;      /* type 4 */
    uint32_t flags;      /* MPAK_FLAG_* */
    uint8_t zero0;
    uint8_t minute;
    uint8_t hour;
    uint8_t day;         /* 1-31 */
    uint8_t month;       /* 1-12 */
    uint8_t zero1;
    uint16_t year;
    uint16_t zero2;
    uint32_t time_stamp; /* minutes since 1 January 1985 as received (24 bits) */
    uint32_t traffic_state;
} MpakHeader;

/* The record of RadioGetDetailedInfo in the Mobitex builds (46 bytes). */
typedef struct __attribute__((packed)) MobitexDetailedInfo {
    uint32_t state;          /* 0 off, 1 on, 2 on with the battery too low */
    uint32_t man;            /* own MAN */
    uint32_t identity;       /* the radio identity word */
    uint32_t base;
    uint32_t area;
    int32_t rssi;            /* dBm, -256 when off or out of coverage */
    uint16_t network_id;
    uint32_t fault;
    uint32_t status_bit10;   /* a modem status arrived */
    uint32_t status_bit2;    /* registration valid */
    uint32_t status_bit6;    /* alive */
    uint32_t not_status_bit7; /* transmitter not killed */
} MobitexDetailedInfo;

/* The record of RadioGetAvailableNetworks (132 bytes). The list ends at
 * the first entry whose id is 0. */
typedef struct __attribute__((packed)) MobitexNetworkEntry {
    uint16_t id;
    char name[8];            /* no terminator when eight long */
    uint8_t zero[2];
} MobitexNetworkEntry;

typedef struct __attribute__((packed)) MobitexNetworks {
    uint32_t fixed;          /* 1 when the radio offers only fixed networks ("No Radio") */
    uint32_t current;        /* index of the network in use */
    uint32_t count;
    MobitexNetworkEntry entries[10];
} MobitexNetworks;

/* RadioOptParameterRequest: the request's bytes. */
typedef struct MobitexParameterRequest {
    uint32_t length;         /* at most MPAK_SLOT_BYTES */
    uint8_t bytes[MPAK_SLOT_BYTES];
} MobitexParameterRequest;

/* The radio information requests of RadioOptInfoRequest: a record in the
 * KernelMessage layout whose code is one of these. */
enum {
    MOBITEX_INFO_STATUS = 467,
    MOBITEX_INFO_NETWORK_LIST = 470,  /* data[1]: a buffer of MOBITEX_NETWORK_LIST_BYTES */
    MOBITEX_INFO_IDENTITY = 471,
    MOBITEX_INFO_NETWORK = 472,       /* data[2]: 0, or a buffer of 8 bytes for the name */
    MOBITEX_INFO_SKIP = 480,
    MOBITEX_INFO_NETWORKS = 481,      /* data[1]: a MobitexNetworks */
    MOBITEX_INFO_CLASS17 = 511,
    MOBITEX_NETWORK_LIST_BYTES = 253,
    MOBITEX_PLACEHOLDER_BYTES = 32    /* requests 473-478: data[1] a buffer of this size */
};

/* Application messages of device 6 in the Mobitex builds. */
enum {
    MPAK_EV_RECEIVED = 0x601,      /* sub: tag; data[2] type, data[3] HP id (-1 both: parameter reply) */
    MPAK_EV_SENT = 0x602,          /* sub: tag */
    MPAK_EV_FAILED = 0x603,        /* sub: tag; data[2] result code */
    MOBITEX_EV_SIGNAL = 0x604,     /* sub: dBm, or -256 out of coverage */
    MOBITEX_EV_REGISTERED = 0x605, /* radio on and registered on a network */
    MOBITEX_EV_BASE = 0x606,       /* sub: area << 8 | base */
    MOBITEX_EV_RADIO_OFF = 0x607,
    MOBITEX_EV_OWNER_REPORT = (int)0x80000000 /* + kernel code: to the privileged owner */
};

/* Result codes of MPAK_EV_FAILED (data[2]). */
enum {
    MPAK_RESULT_NETWORK_145 = 245,
    MPAK_RESULT_FAILED = 251,        /* other modem results; radio off; simulator failures */
    MPAK_RESULT_NO_COVERAGE = 252,
    MPAK_RESULT_CANCELLED = 253,
    MPAK_RESULT_BAD_TYPE = 256,
    MPAK_RESULT_BAD_TRAFFIC = 257,
    MPAK_RESULT_BAD_FLAGS = 258,
    MPAK_RESULT_BAD_SENDLIST = 259,
    MPAK_RESULT_BAD_LENGTH = 260,
    MPAK_RESULT_BAD_ADDRESSEE = 261,
    MPAK_RESULT_NETWORK_129 = 262,
    MPAK_RESULT_BAD_SENDER = 263,
    MPAK_RESULT_NETWORK_146 = 265,
    MPAK_RESULT_NETWORK_128 = 266
};

/* The calls only the Mobitex builds have. */
int RadioSendMpak(MpakHeader* header, const void* data, int length);
int RadioGetMpak(int tag, MpakHeader* header, void* data);
int RadioCancelSendMpak(int tag);
int RadioRequestSkipnum(uint8_t* out4, int skip);
int RadioChangeNetworksMobitex(uint32_t network_id, const char* name);

/* The calls both networks have, with the Mobitex forms of those whose
 * arguments differ from the DataTAC builds' (oro_radio.h). */
#ifdef ORO_MOBITEX
int RadioRegister(void);
int RadioDeregister(void);
int RadioStopReception(int tag);
void RadioResumeReception(void);
int RadioGetSignalLevel(void);
void RadioGetDetailedInfo(MobitexDetailedInfo* info);
int RadioGetAvailableNetworks(MobitexNetworks* networks);
int RadioChangeNetworks(uint32_t network_id, const char* name);
void RadioAccelerateRetries(void);
intptr_t RadioSetup(uint32_t selector, intptr_t value);
/* 0 off, 1 or 2 on, 3 asks; returns the state before: 0 off, 1 on, 2 on
 * while the battery is too low for the radio. */
int RadioOnOff(int mode);
#endif

#ifdef __cplusplus
}
#endif

#endif
