/* A module with one dependency record of each kind, written in C. */
#include "oro.h"
#include "oro_depends.h"

static void RecordsMain(void) { OroTerminateThread(); }

static const OroTaskInfo kInfo = {2000};

ORO_DEFINE_HEADER(RecordsMain, "Records", &kInfo);

ORO_IMPORT_RECORD(Enlister, 2, 1);
ORO_EXPORT_RECORD(NotesApi, 1, 2, 0, 7, 1, 0);
