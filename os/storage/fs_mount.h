// Mount and check: turns whatever the file-system area holds into a
// consistent state, and follows a move of the whole area.
#pragma once
#include <cstdint>

// Mounts sector_count sectors (at most the model's maximum) from base.
void DbMount(uint32_t sector_count, uint8_t* base);
// Adds displacement to every record address, the area base and the write
// pointer.
void DbRelocate(int32_t displacement);
