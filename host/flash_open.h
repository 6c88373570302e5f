// The flash as the start of a run opens it: the simulated flash mapped and
// loaded, the allocation log options applied, the layout's file-system area
// sealed, and the flash attached to the storage.
#pragma once

// Opens the flash for this run with the command line's timing and
// relocation options; a box and exit(-1) when it cannot be done.
void SimFlashOpen(int size_kb, int fs_sectors, int os_sectors, bool erase_log, const char* file_name);
