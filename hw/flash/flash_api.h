// The flash simulation as the start of a run uses it.
#pragma once
#include <cstdint>

void SimFlashOpen(int size_kb, int fs_sectors, int os_sectors, bool erase_log, const char* file_name);
void SimFlashWriteBack();
uint32_t SimFlashGetSize();
