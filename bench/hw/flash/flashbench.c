/* Benchmark module "FlashBench": times 16-byte DbAddRec calls through the
 * device API, the storage and the simulated flash of a real run, spread
 * over databases of 100 records so that the chain each append walks stays
 * short, and prints the median and other quantiles of one call in ns. */
#include <stdlib.h>
#include <time.h>

#include "oro.h"

#define DATABASES 20
#define RECORDS 100
#define WARM_UP 50

static uint32_t g_ns[DATABASES * RECORDS];

static uint64_t NowNs(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

static int Compare(const void* a, const void* b) {
    uint32_t x = *(const uint32_t*)a, y = *(const uint32_t*)b;
    return x < y ? -1 : x > y;
}

static void FlashBenchMain(void) {
    static const char kRecord[16] = "sixteen bytes..";
    char name[16];
    int16_t warm = DbGetHandle("warm");
    for (int i = 0; i < WARM_UP; ++i) DbAddRec(warm, sizeof kRecord, kRecord);
    int n = 0, failed = 0;
    for (int d = 0; d < DATABASES; ++d) {
        OroSprintf(name, sizeof name, "bench%d", d);
        int16_t db = DbGetHandle(name);
        for (int r = 0; r < RECORDS; ++r) {
            uint64_t t0 = NowNs();
            int16_t h = DbAddRec(db, sizeof kRecord, kRecord);
            uint64_t t1 = NowNs();
            if (h < 0) ++failed;
            g_ns[n++] = (uint32_t)(t1 - t0);
        }
    }
    qsort(g_ns, (size_t)n, sizeof g_ns[0], Compare);
    /* Debugger lines hold at most 39 characters. */
    OroDebugPrintf("p99 %u max %u", (unsigned)g_ns[n * 99 / 100], (unsigned)g_ns[n - 1]);
    OroDebugPrintf("median %u p90 %u", (unsigned)g_ns[n / 2], (unsigned)g_ns[n * 9 / 10]);
    OroDebugPrintf("adds %d failed %d", n, failed);
    for (;;) {
        AppMessage m;
        OroGetMessage(&m);
    }
}

static const OroTaskInfo kInfo = {16384};
ORO_DEFINE_HEADER(FlashBenchMain, "FlashBench", &kInfo);
