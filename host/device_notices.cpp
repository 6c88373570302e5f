/*
 * Builds the box text for a numbered notice out of its code and one integer value. The value is
 * read up front both as a text pointer and as a number, and the chosen case decides which reading
 * is used.
 */
#include "host/device_notices.h"

#include <cstdio>


std::string SimDeviceNoticeText(int code, intptr_t value) {
    char text[128];
    // The pointer is formed for every code but followed only in cases 4 and 14, so a plain number
    // in value is never dereferenced. Zero becomes an empty text.
    const char* s = value ? reinterpret_cast<const char*>(value) : "";
    long n = long(value);
    switch (code) {
        case 1: snprintf(text, sizeof text, "Couldn't open COM%li for a KUP connection.  Pager radio will be unavailable.", n); break;
        case 2: snprintf(text, sizeof text, "Couldn't get a KUP connection going on COM%li.  Pager radio will be unavailable.", n); break;
        case 3: snprintf(text, sizeof text, "Unable to connect to simulated KUP modem  Pager radio will be unavailable."); break;
        case 4: snprintf(text, sizeof text, "Mobitex Simulation Rx Mpak error:\n%s", s); break;
        case 10: snprintf(text, sizeof text, "Couldn't open COM%li as the pager serial port.  Pager serial port will be unavailable.", n); break;
        case 11: snprintf(text, sizeof text, "Internal program error %d  Radio or serial communications will be unavailable.", int(n)); break;
        case 12: snprintf(text, sizeof text, "Sharing violation\nA simulation with MAN %d may already be running", int(n)); break;
        case 13: snprintf(text, sizeof text, "File system error while simulating Mobitex traffic (%d)", int(n)); break;
        case 14: snprintf(text, sizeof text, "Cannot write to simulation directory '%s'", s); break;
        // snprintf cuts at 127 characters: a path of up to 88 fits whole, a longer one loses its
        // tail and the closing quote.
        case 15: snprintf(text, sizeof text, "Sharing violation.\nA simulation with SDU %08X may already be running.", unsigned(n)); break;
        // Keeps the low 32 bits, so -1 prints as FFFFFFFF.
        case 20: snprintf(text, sizeof text, "Flash simulation file too large"); break;
        case 21: snprintf(text, sizeof text, "Flash simulation file read error %d", int(n)); break;
        case 22: snprintf(text, sizeof text, "Flash simulation file write error %d", int(n)); break;
        default: snprintf(text, sizeof text, "Unknown notify code w=%d,l=%d!", code, int(n)); break;
    }
    return text;
}
