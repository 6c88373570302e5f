/* Test module "MpakPeer": a Mobitex application that sends MPAKs and
 * answers them, steered by its environment:
 *   MPAK_PEER=<MAN>     sends MPAK_COUNT (1) text MPAKs "m<n>" to that MAN
 *   MPAK_START=<ticks>  waits that long before the first
 *   MPAK_POSACK=1       asks for a positive acknowledgement
 *   MPAK_ECHO=1         answers every MPAK it receives with "re:" + its text
 *   MPAK_RESEND=<ticks> sends an MPAK the network returned (its addressee
 *                       was absent) again that long after
 * and writes what happens to the debugger output:
 *   "tx <tag>", "sent <tag>", "fail <tag> <result>",
 *   "rx <sender> t<traffic> <text>", "sig <dBm>". */
#define ORO_MOBITEX 1
#include <stdlib.h>
#include <string.h>

#include "oro.h"

enum { kSendTimer = 1, kResendTimer = 2, kRetryTicks = 2, kPending = 4 };

/* Returned MPAKs waiting to be sent again: addressee and text. */
static unsigned g_pending_to[kPending];
static char g_pending_text[kPending][28];
static int g_pending;

static int Number(const char* name, int fallback) {
    const char* v = getenv(name);
    return v && *v ? atoi(v) : fallback;
}

/* Sends one MPAK; 0 when the radio cannot take it yet (no MAN, no slot). */
static int Send(unsigned addressee, const char* text, int posack) {
    MpakHeader h;
    memset(&h, 0, sizeof h);
    h.addressee = addressee;
    h.type = MPAK_TYPE_TEXT;
    h.flags = posack ? MPAK_FLAG_POSACK : 0;
    int tag = RadioSendMpak(&h, text, (int)strlen(text));
    if (tag == MPAK_ERR_NOT_USABLE || tag == MPAK_ERR_NO_SLOT) return 0;
    OroDebugPrintf("tx %d", tag);
    return 1;
}

static void Received(int tag, int echo, int resend) {
    MpakHeader h;
    char text[MPAK_MAX_DATA + 1];
    int n = RadioGetMpak(tag, &h, text);
    if (n < 0) {
        OroDebugPrintf("rx error %d", n);
        return;
    }
    if (n > 24) n = 24;
    text[n] = 0;
    OroDebugPrintf("rx %u t%u %s", (unsigned)h.sender, (unsigned)h.traffic_state, text);
    if (echo && h.traffic_state == 0 && strncmp(text, "re:", 3) != 0) {
        char answer[32];
        OroSprintf(answer, sizeof answer, "re:%s", text);
        Send(h.sender, answer, 0);
    }
    if (resend && h.traffic_state == MPAK_TRAFFIC_RETURNED && g_pending < kPending) {
        g_pending_to[g_pending] = h.addressee;
        strcpy(g_pending_text[g_pending], text);
        if (g_pending++ == 0) OroSetTimer(kResendTimer, resend, 0);
    }
}

static void SendPending(int posack, int resend) {
    while (g_pending > 0 && Send(g_pending_to[g_pending - 1], g_pending_text[g_pending - 1], posack)) --g_pending;
    if (g_pending > 0) OroSetTimer(kResendTimer, resend, 0);
}

static void PeerMain(void) {
    RadioRegister();
    int peer = Number("MPAK_PEER", 0), count = Number("MPAK_COUNT", 1), echo = Number("MPAK_ECHO", 0);
    int posack = Number("MPAK_POSACK", 0), resend = Number("MPAK_RESEND", 0), sent = 0;
    if (peer) OroSetTimer(kSendTimer, Number("MPAK_START", kRetryTicks), 0);
    for (;;) {
        AppMessage m;
        OroGetMessage(&m);
        if (m.device == DEVICE_TIMER && m.event == kSendTimer) {
            /* As many as the radio takes now; the rest a little later. */
            char text[16];
            while (sent < count) {
                OroSprintf(text, sizeof text, "m%d", sent);
                if (!Send((unsigned)peer, text, posack)) break;
                ++sent;
            }
            if (sent < count) OroSetTimer(kSendTimer, kRetryTicks, 0);
            continue;
        }
        if (m.device == DEVICE_TIMER && m.event == kResendTimer) {
            SendPending(posack, resend);
            continue;
        }
        if (m.device != DEVICE_RADIO) continue;
        switch (m.event) {
            case MPAK_EV_RECEIVED: Received((int)m.sub, echo, resend); break;
            case MPAK_EV_SENT: OroDebugPrintf("sent %d", (int)m.sub); break;
            case MPAK_EV_FAILED: OroDebugPrintf("fail %d %d", (int)m.sub, (int)m.data[2]); break;
            case MOBITEX_EV_SIGNAL: OroDebugPrintf("sig %d", (int)m.sub); break;
            default: break;
        }
    }
}

static const OroTaskInfo kInfo = {8192};
ORO_DEFINE_HEADER(PeerMain, "MpakPeer", &kInfo);
