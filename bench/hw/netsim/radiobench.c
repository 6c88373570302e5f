/* Benchmark module "RadioBench": one side of an SDU exchange between two
 * simulators, steered through the environment, timed with the host clock.
 *   RADIOBENCH_PING=n     sends n SDUs, each after the answer to the one
 *                         before, and prints every round trip in ns
 *   RADIOBENCH_FLOOD=n    sends n SDUs of RADIOBENCH_BYTES (2048) as fast
 *                         as the radio takes them
 *   otherwise it answers every SDU with one of the same length, or with
 *   RADIOBENCH_COUNT=1 only counts what it got:
 *   "rb got <n> <ns since the first>". */
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "oro.h"

static const SduHeader kHeader = {1, 0, 0, 0};
static char g_data[2048];
static int g_bytes = 2048;

static long long Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static int Env(const char* name, int otherwise) {
    const char* v = getenv(name);
    return v ? atoi(v) : otherwise;
}

static void Send(int length) {
    while (RadioSendSdu(&kHeader, g_data, length) < 0) OroSleep(1);
}

static void RadioBenchMain(void) {
    int pings = Env("RADIOBENCH_PING", 0), flood = Env("RADIOBENCH_FLOOD", 0), count = Env("RADIOBENCH_COUNT", 0);
    g_bytes = Env("RADIOBENCH_BYTES", 2048);
    if (g_bytes > 2048) g_bytes = 2048;
    memset(g_data, 'b', sizeof g_data);
    RadioRegister();
    int on = 0, sent = 0, got = 0, in_flight = 0;
    long long started = 0, first = 0;
    for (;;) {
        AppMessage m;
        OroGetMessage(&m);
        if (m.device != DEVICE_RADIO) continue;
        if (m.event == RADIO_EV_STATUS && !on) {
            on = 1;
            OroDebugPrintf("rb ready");
            if (pings > 0 || flood > 0) {
                started = Now();
                Send(pings > 0 ? 32 : g_bytes);
                in_flight = 1;
                ++sent;
            }
        } else if (m.event == RADIO_EV_SDU_SENT || m.event == RADIO_EV_SDU_FAILED) {
            if (m.event == RADIO_EV_SDU_FAILED) OroDebugPrintf("rb failed r%d", (int)m.data[2]);
            in_flight = 0;
            if (flood > 0 && sent < flood) {
                Send(g_bytes);
                in_flight = 1;
                ++sent;
            } else if (flood > 0 && sent == flood) {
                OroDebugPrintf("rb sent %d", sent);
                ++sent;
            }
        } else if (m.event == RADIO_EV_SDU_RECEIVED) {
            SduHeader h;
            int n = RadioGetSdu((int)m.sub, &h, g_data);
            long long now = Now();
            if (!first) first = now;
            ++got;
            if (pings > 0) {
                OroDebugPrintf("rb rtt %ld", (long)(now - started));
                if (got >= pings) continue;
                started = Now();
                Send(32);
            } else if (flood == 0) {
                OroDebugPrintf("rb got %d %ld", got, (long)(now - first));
                if (!count) Send(n > 0 ? n : 1);
            }
            (void)in_flight;
        }
    }
}

static const OroTaskInfo kInfo = {16384};
ORO_DEFINE_HEADER(RadioBenchMain, "RadioBench", &kInfo);
