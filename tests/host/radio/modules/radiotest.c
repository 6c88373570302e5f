/* Test module "RadioTest": a radio application the end-to-end tests steer
 * through the environment. It registers for the radio and logs every radio
 * message it takes; a received SDU that begins with "ping" is answered with
 * "pong" and the rest of it.
 *   RADIOTEST_SEND=n     sends n SDUs "msg <i>" once the radio is on, one
 *                        after the other's result
 *   RADIOTEST_PERIOD=t   then sends one more every t ticks, for good
 *   RADIOTEST_PING=n     sends n "ping <i>", each after the pong before it;
 *                        a ping that failed is sent again
 * An SDU that fails because the radio link is not up yet (254: the modem
 * has not answered since the start) is sent again a little later. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "oro.h"

enum { kSendTimer = 1 };

static int g_to_send, g_sent, g_period, g_pings, g_ping;
static int g_radio_on, g_busy, g_awaiting_pong;
static const SduHeader kHeader = {1, 0, 0, 0};

static int Env(const char* name) {
    const char* v = getenv(name);
    return v ? atoi(v) : 0;
}

static void Send(const char* text) {
    int entry = RadioSendSdu(&kHeader, text, (int)strlen(text));
    OroDebugPrintf("rt send %d", entry);
    g_busy = entry >= 0;
}

static void Next(void) {
    char text[32];
    if (!g_radio_on || g_busy) return;
    if (g_sent < g_to_send) {
        snprintf(text, sizeof text, "msg %d", g_sent++);
        Send(text);
    } else if (g_ping < g_pings && !g_awaiting_pong) {
        snprintf(text, sizeof text, "ping %d", g_ping);
        Send(text);
        g_awaiting_pong = g_busy;
    }
}

static void Received(int entry) {
    SduHeader h;
    char data[2049];
    int n = RadioGetSdu(entry, &h, data);
    if (n < 0) {
        OroDebugPrintf("rt get %d", n);
        return;
    }
    data[n] = 0;
    OroDebugPrintf("rt got %.30s", data);
    if (strncmp(data, "ping", 4) == 0) {
        char reply[48];
        snprintf(reply, sizeof reply, "pong%.40s", data + 4);
        g_to_send = g_sent + 1;
        g_busy = 0;
        Send(reply);
        ++g_sent;
    } else if (strncmp(data, "pong", 4) == 0 && atoi(data + 4) == g_ping) {
        /* Only the answer to the ping now due: a ping sent again after a
         * failure that the network had delivered all the same brings a
         * second answer, which must not count for the next ping. */
        ++g_ping;
        g_awaiting_pong = 0;
    }
}

static void RadioTestMain(void) {
    g_to_send = Env("RADIOTEST_SEND");
    g_period = Env("RADIOTEST_PERIOD");
    g_pings = Env("RADIOTEST_PING");
    RadioRegister();
    for (;;) {
        AppMessage m;
        OroGetMessage(&m);
        if (m.device == DEVICE_TIMER && m.event == kSendTimer) {
            if (!g_busy && g_radio_on) {
                g_to_send = g_sent + 1;
                Next();
            }
            continue;
        }
        if (m.device != DEVICE_RADIO) continue;
        switch (m.event) {
            case RADIO_EV_SDU_RECEIVED:
                Received((int)m.sub);
                break;
            case RADIO_EV_SDU_SENT:
            case RADIO_EV_SDU_FAILED:
                if (m.event == RADIO_EV_SDU_SENT) OroDebugPrintf("rt 602 %d", (int)m.sub);
                else OroDebugPrintf("rt 603 %d r%d", (int)m.sub, (int)m.data[2]);
                if (m.event == RADIO_EV_SDU_FAILED) g_awaiting_pong = 0;
                if (m.event == RADIO_EV_SDU_FAILED && (int)m.data[2] == RADIO_TX_NO_LINK && g_sent > 0 &&
                    g_sent <= g_to_send) {
                    --g_sent;
                    OroSleep(20);
                }
                g_busy = 0;
                break;
            case RADIO_EV_SIGNAL:
                OroDebugPrintf("rt 604 %d", (int)m.sub);
                break;
            case RADIO_EV_STATUS:
                OroDebugPrintf("rt 605");
                if (!g_radio_on && g_period > 0) OroSetTimer(kSendTimer, g_period, TIMER_PERIODIC);
                g_radio_on = 1;
                break;
            case RADIO_EV_RADIO_OFF:
                OroDebugPrintf("rt 607");
                break;
            default:
                OroDebugPrintf("rt ev %x", (unsigned)m.event);
                break;
        }
        Next();
    }
}

static const OroTaskInfo kInfo = {16384};
ORO_DEFINE_HEADER(RadioTestMain, "RadioTest", &kInfo);
