/* Test module "Quitter": counts its records, adds one, says so, then calls exit(3). */
#include <stdlib.h>

#include "oro.h"

static void QuitterMain(void) {
    int16_t db = DbGetHandle("quitter");
    int count = 0;
    for (int16_t r = DbFirstRec(db); r >= 0; r = DbNextRec(r)) ++count;
    OroDebugPrintf("records %d", count);
    int16_t r = DbAddRec(db, 6, "saved");
    OroDebugPrintf("added %s", r >= 0 ? "yes" : "no");
    exit(3);
}

static const OroTaskInfo kInfo = {8192};
ORO_DEFINE_HEADER(QuitterMain, "Quitter", &kInfo);
