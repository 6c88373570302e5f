/* The Radio family of the device API in the DataTAC builds: registration,
 * SDUs sent and received through the pool of seven SDU buffers, signal and
 * status, network and power-save changes, and the RadioSetup option
 * interface (option codes in oro_codes.h). Radio events reach a registered
 * task as application messages of device 6 (DEVICE_RADIO). */
#ifndef ORO_RADIO_H
#define ORO_RADIO_H

#include "oro_codes.h"
#include "oro_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the Radio calls. */
enum {
    RADIO_ERR_NOT_REGISTERED = -1,
    RADIO_ERR_ENTRY_FREE = -2,
    RADIO_ERR_NO_BUFFER = -3,     /* fewer than four free SDU buffers */
    RADIO_ERR_BAD_SDU = -4,       /* NULL header or data, length outside 0-2048 */
    RADIO_ERR_BAD_ENTRY = -5,     /* entry index over 6 */
    RADIO_ERR_NOT_ON = -6,        /* radio not on; power-save mode outside 1-3 */
    RADIO_ERR_UNKNOWN_OPTION = -1 /* RadioSetup */
};

enum { RADIO_SDU_ENTRIES = 7, RADIO_SDU_MAX_LENGTH = 2048 };

/* Radio application messages: event word of a device-6 message. */
enum {
    RADIO_EV_SDU_RECEIVED = 0x601, /* sub-message: entry index */
    RADIO_EV_SDU_SENT = 0x602,     /* sub-message: entry index */
    RADIO_EV_SDU_FAILED = 0x603,   /* sub-message: entry index; data[2]: result code */
    RADIO_EV_SIGNAL = 0x604,       /* sub-message: dBm, or -256 out of coverage */
    RADIO_EV_STATUS = 0x605,       /* radio status or network changed */
    RADIO_EV_BASE = 0x606,         /* sub-message: area << 8 | base */
    RADIO_EV_RADIO_OFF = 0x607,
    RADIO_EV_SDU_STATUS = 0x608, /* sub-message: entry index; data[2]: 2 or 1 */
    RADIO_EV_RELEASED = 0x6FF,   /* internal: swallowed when taken */
    /* Notices to the privileged owner only. */
    RADIO_EV_OWNER_MODE800 = 0x681,
    RADIO_EV_OWNER_MODE400 = 0x682,
    RADIO_EV_OWNER_POWER = 0x683,
    RADIO_EV_OWNER_NETWORK = 0x684,
    RADIO_EV_OWNER_685 = 0x685,
    RADIO_EV_OWNER_686 = 0x686,
    RADIO_EV_OWNER_687 = 0x687,
    RADIO_EV_OWNER_688 = 0x688,
    RADIO_EV_OWNER_68A = 0x68A,
    RADIO_EV_OWNER_68B = 0x68B,
    RADIO_EV_OWNER_68C = 0x68C,
    RADIO_EV_OWNER_68D = 0x68D
};

/* Result codes of RADIO_EV_SDU_FAILED (data[2]). */
enum {
    RADIO_TX_NETWORK_145 = 245,
    RADIO_TX_NETWORK_128 = 251,
    RADIO_TX_NETWORK_144 = 252,
    RADIO_TX_CANCELLED = 253,
    RADIO_TX_NO_LINK = 254,
    RADIO_TX_OTHER = -1
};

/* The application header of an SDU: byte 0 is carried on air; bytes 2 and
 * 3 stay on the device (a received SDU reports them as 0). */
typedef struct SduHeader {
    uint8_t header; /* the header byte carried on air */
    uint8_t zero;   /* 0 */
    uint8_t flag;   /* 0 or 1 */
    uint8_t value;  /* 0-3 */
} SduHeader;

/* The record of RadioGetDetailedInfo. */
typedef struct RadioDetailedInfo {
    uint32_t state;         /* 0 off, 1 on, 2 on while the battery gate is closed */
    uint32_t radio_address; /* LLI */
    uint32_t serial_number; /* ESN */
    uint32_t status_word;
    int32_t signal; /* dBm, or -256 out of coverage */
    uint8_t area;
    uint8_t base;
    int16_t channel_designator;
    int16_t channel_kind; /* channel attribute and protocol bytes */
    int16_t coded_value;
    uint16_t constant; /* 841 */
    uint16_t reserved;
    int32_t coverage; /* -1 in coverage, 0 not */
    uint32_t power_save_mode;
    uint32_t transmitter_enabled;
    uint32_t receiver_enabled;
} RadioDetailedInfo;

/* RadioOptDescribeSdu: byte 0 in, the rest out. */
typedef struct RadioSduDescription {
    uint8_t entry;
    uint8_t flag;        /* SduHeader byte 2 was non-zero */
    uint8_t value;       /* SduHeader byte 3 */
    uint8_t header;      /* the header byte */
    const uint8_t* data; /* the entry's data */
    uint16_t length;
} RadioSduDescription;

/* RadioOptQueryInfo: the radio information of one class (1-28) into a
 * buffer of buffer_size bytes; result is the number of bytes written, 0
 * when the class has nothing or the buffer is too small for it, -1 for
 * class 17. */
typedef struct RadioQueryInfoRecord {
    uint32_t info_class;
    int32_t result;
    void* buffer;
    uint32_t buffer_size;
} RadioQueryInfoRecord;

/* RadioOptRawRequest. */
typedef struct RadioRawRequest {
    uint8_t value;
    uint32_t first;
    uint32_t second;
} RadioRawRequest;

/* Lengths of the information classes applications ask for. */
enum {
    RADIO_INFO_STATUS_BYTES = 23,    /* class 1 */
    RADIO_INFO_NETWORKS_BYTES = 172, /* class 2, RadioGetAvailableNetworks */
    RADIO_INFO_IDENTITY_BYTES = 24,  /* class 3 */
    RADIO_INFO_BANNER_BYTES = 95     /* class 28 */
};

int RadioRegister(void);
int RadioDeregister(void);
int RadioSendSdu(const SduHeader* header, const void* data, int length);
int RadioGetSdu(int entry, SduHeader* header, void* data);
int RadioCancelSendSdu(int entry);
void RadioStopReception(int entry);
void RadioResumeReception(void);
int RadioGetSignalLevel(void);
void RadioGetDetailedInfo(RadioDetailedInfo* info);
int RadioGetAvailableNetworks(void* buffer);
int RadioChangeNetworks(const char* name);
int RadioChangeNetworksDataTAC(const char* name);
int RadioChangePowerSave(int mode);
intptr_t RadioSetup(uint32_t option, intptr_t value);
void RadioAccelerateRetries(void);
/* 0 off, 1 or 2 on, 3 asks; returns the state before: 0 off, 1 on, 2 on
 * while the battery is too low for the radio. */
int RadioOnOff(int mode);

#ifdef __cplusplus
}
#endif

#endif
