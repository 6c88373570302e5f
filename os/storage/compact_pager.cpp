// The pager builds keep no free tails: there is no compaction beyond a plain
// reclaim, and no background cleaning.
#include "os/storage/db_api.h"
#include "os/storage/fs_core.h"

const uint32_t kFsMaxSectors = 60;
const bool kFsKeepsFreeTails = false;
uint32_t g_clean_cursor = 0;

int DbCompact(uint32_t, FsSource) { return -1; }

int OsDbCleanOneSector() { return 0; }
