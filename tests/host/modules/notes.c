/* Test module "Notes": lists the records of its database, then adds one. */
#include "oro.h"

static void NotesMain(void) {
    int16_t db = DbGetHandle("notes");
    const uint32_t* table = DbPointTable();
    int count = 0;
    /* A record handle below zero ends the walk, so an empty database logs a count of 0. */
    for (int16_t r = DbFirstRec(db); r >= 0; r = DbNextRec(r)) {
        const char* text = (const char*)(uintptr_t)table[r];
        OroDebugPrintf("have %s", text);
        ++count;
    }
    OroDebugPrintf("notes: %d", count);
    char text[24];
    int n = OroSprintf(text, sizeof text, "note %d", count + 1);
    /* The length n + 1 includes the terminating NUL, 7 bytes for "note 1", because the loop above
       prints stored records with %s. */
    int16_t added = DbAddRec(db, (uint32_t)n + 1, text);
    OroDebugPrintf("added %s", added >= 0 ? "yes" : "no");
    for (;;) {
        AppMessage m;
        OroGetMessage(&m);
    }
}

static const OroTaskInfo kInfo = {8192};
ORO_DEFINE_HEADER(NotesMain, "Notes", &kInfo);
