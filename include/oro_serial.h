/* The Serial and Comm families of the device API: the device's two serial
 * ports, 0 and 1 (the Comm family always uses port 1, the modem line).
 *
 * The device is the data-communication-equipment side of the line: it drives
 * DSR and CTS and reads the attached computer's DTR and RTS.
 *
 * A task opens a port and owns it until it closes it or ends. News from the
 * port reaches the owner as device-5 messages (SerialEvent):
 *     {DEVICE_SERIAL, event, value, 0, 0, port, 0}
 * with the port in the third data word. The event and its value are filled
 * in when the owner takes the message. */
#ifndef ORO_SERIAL_H
#define ORO_SERIAL_H

#include "oro_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The settings record of SerialOpen. A field counts only when the size given
 * to SerialOpen is greater than its offset; ring sizes count only above 2048
 * and are rounded up to a power of two. CommOpenPort passes the first six
 * fields (24 bytes), so it never changes the flow mode. */
typedef struct SerialSettingsRecord {
    uint32_t baud;      /* 9600 when not covered */
    uint32_t data_bits; /* 8 */
    uint32_t parity;    /* SERIAL_PARITY_*, none */
    uint32_t stop_bits; /* 1 or 2; 1 */
    uint32_t rx_size;   /* receive ring in bytes; 2048 */
    uint32_t tx_size;   /* transmit ring in bytes; 2048 */
    uint32_t flow_mode; /* SERIAL_FLOW_*; unchanged when not covered */
} SerialSettingsRecord;

enum { SERIAL_PARITY_NONE = 0, SERIAL_PARITY_EVEN = 1, SERIAL_PARITY_ODD = 2 };
enum { SERIAL_FLOW_NONE = 0, SERIAL_FLOW_XON_XOFF = 1, SERIAL_FLOW_RTS_CTS = 2 };

/* SerialEvent: the events of device-5 messages. */
enum {
    SERIAL_EV_NOTICE = 0,       /* as the driver posts it; never seen by a task */
    SERIAL_EV_DTR = 0x501,      /* the peer's DTR changed: value 1 on, 0 off */
    SERIAL_EV_ERROR = 0x502,    /* a line error: value SERIAL_ERR_* */
    SERIAL_EV_DATA = 0x503,     /* received data waits */
    SERIAL_EV_TX_EMPTY = 0x504, /* everything queued has been sent */
    SERIAL_EV_RTS = 0x505,      /* the peer's RTS changed: value 1 on, 0 off */
    SERIAL_EV_PATTERN = 0x506,  /* a registered pattern came in on an unowned port: value the pattern */
};
enum {
    SERIAL_ERR_PARITY = 2,
    SERIAL_ERR_FRAMING = 3,
    SERIAL_ERR_OVERRUN = 4, /* or the receive queue overflowed */
    SERIAL_ERR_BREAK = 5,
};

/* Results of CommRegisterNotifyPattern and CommDeRegisterNotifyPattern. */
enum {
    COMM_PATTERN_REGISTERED = 0,
    COMM_PATTERN_ALREADY_YOURS = 1,
    COMM_PATTERN_TAKEN = 2,          /* another task registered it */
    COMM_PATTERN_OLDEST_DROPPED = 3, /* the table was full: its oldest entry made room */
    COMM_PATTERN_DEREGISTERED = 4,
    COMM_PATTERN_ALL_FREED = 5, /* NULL or pattern 0: every pattern of the caller freed */
    COMM_PATTERN_UNKNOWN = 6,
    COMM_PATTERN_NOT_YOURS = 7,
};

/* 1 opened (the caller owns the port), 0 refused: port 2 or more, no host
 * port behind it, or already owned. */
int SerialOpen(unsigned port, const SerialSettingsRecord* settings, uint32_t size);
/* Waits until everything queued is sent, then applies the settings: 1 or 0. */
int SerialSettings(unsigned port, uint32_t baud, uint32_t data_bits, uint32_t parity, uint32_t stop_bits);
void SerialSetFlowControl(unsigned port, uint32_t mode);
void SerialClose(unsigned port);
/* Bytes read (at most count); 0 when the caller does not own the port, -1
 * for port 2 or more. A NULL buffer throws the received bytes away. */
int SerialRead(unsigned port, void* buffer, uint32_t count);
/* Bytes queued, which may be fewer than count; -1 when the caller does not
 * own the port, for NULL data, for a count of 0x8000 or more. */
int SerialSend(unsigned port, const void* data, uint32_t count);
/* Standby on takes the port out of the active ports (power saving). */
void SerialStandby(unsigned port, int on);
int SerialGetDTR(unsigned port);
void SerialSetDSR(unsigned port, int on);
int SerialGetRTS(unsigned port);
/* Refused in RTS/CTS flow control, where the driver drives CTS. */
void SerialSetCTS(unsigned port, int on);
void SerialSetRI(unsigned port, int on);
int SerialRxCount(unsigned port);
int SerialTxCount(unsigned port);
void SerialRxFlush(unsigned port);
void SerialTxFlush(unsigned port);
/* The next byte (0-255), -1 when none waits, or SerialRead's error. */
int SerialReadChar(unsigned port);
int SerialSendChar(unsigned port, int byte);

int CommOpenPort(uint32_t baud, uint32_t data_bits, uint32_t parity, uint32_t stop_bits, uint32_t rx_size,
                 uint32_t tx_size);
void CommClosePort(void);
int CommSendBuffer(const void* data, uint32_t count);
int CommReadBuffer(void* buffer, uint32_t count);
int CommSettings(uint32_t baud, uint32_t data_bits, uint32_t parity, uint32_t stop_bits);
void CommSetFlowControl(uint32_t mode);
void CommSetDsr(int on);
int CommGetDtr(void);
int CommTxCount(void);
void CommStandbyMode(int on);
int CommSendChar(int byte);
int CommReadChar(void);
/* Patterns of four received bytes, the first received in the low byte, that
 * wake the registering task with SERIAL_EV_PATTERN when they arrive on a
 * port no task owns. Eight slots; COMM_PATTERN_* results. */
int CommRegisterNotifyPattern(const uint32_t* pattern);
int CommDeRegisterNotifyPattern(const uint32_t* pattern);

#ifdef __cplusplus
}
#endif

#endif
