// The simulated flash (host context): the flash's bytes mapped at the
// device's flash addresses, loaded from the flash image file at start and
// written back at exit. Programming only clears bits (every byte becomes old
// AND new); erasing sets a whole erase unit to 0xFF. The device's view is
// page-protected so that a stray write into flash faults: once sealed, the
// fixed sector and the file-system area are read-only and everything else
// is inaccessible; program and erase write through a second, writable
// mapping of the same bytes, so no protection ever changes. The storage
// reaches it through the FlashDevice of hw/flash.h (SimFlashDevice); the run
// sequence opens, seals and writes it back (host/flash_open.h).
//
// The write-back writes nothing when no byte changed and the file already
// holds the whole image. Otherwise it writes a new file beside the image
// (symbolic links followed to the file itself) and renames it over the
// image; when no new file can be made there, or the image has other hard
// links, it writes the image in place, and says so in a box.
#pragma once
#include <cstdint>

#include "hw/flash.h"

// {start, end (exclusive), size in bytes, erase unit in bytes}, host addresses.
struct FlashRegion {
    uint8_t* start;
    uint8_t* end;
    uint32_t size;
    uint32_t erase_unit;
};

struct SimFlashOptions {
    bool delays;                  // program and erase take the device's time (not /L)
    uint32_t relocation_mask;     // the /T reasons at which the file-system area moves (kRelocReason*, kRelocOften)
    void (*while_busy)();         // lets the device thread take host messages during a delay
    void (*progress)(int value);  // write-back progress, 1 to 7
    bool fresh;                   // /N: the image file's content is dropped (once its lock is ours)
};

// Maps a flash of size_kb and loads the image file (a box and exit(-1) when
// either cannot be done); false when it is open already. Only the fixed
// sector is writable until sealed.
bool SimFlashMap(int size_kb, const char* file_name, const SimFlashOptions& options);
// Makes fs_bytes at fs the file-system area, reserves its relocation block
// and puts the page protection in force.
void SimFlashSeal(uint8_t* fs, uint32_t fs_bytes);
// Writes the image back to its file (at most once; the image stays mapped
// read-only until the process ends).
void SimFlashWriteBack();
// The write-back of a process that ends at once (after a fault, or a signal
// while the modules still load): no box, no wait for a program cut short,
// a line on standard error. It waits for a write-back that another thread
// has begun.
void SimFlashWriteBackAtEnd();
// Whether any byte of the image changed since it was loaded.
bool SimFlashChanged();

// The FlashDevice of the simulated flash, and its calls one by one.
const FlashDevice* SimFlashDevice();
int SimFlashProgram(void* address, const void* data, uint32_t length);
int SimFlashEraseSector(void* address);
int SimFlashIsBlank(const void* address, uint32_t length);
uint32_t SimFlashGetSize();
uint8_t* SimFlashFixedSector();
uint8_t* SimFlashFileSystemBase();
// Moves the file-system area to the other block of the relocation pair at
// the points the /T mask selects; returns the displacement (0 no move).
int32_t SimFlashRelocate(uint32_t reasons);
// Before the seal only: sets length bytes at address to 0xFF.
void SimFlashClearAtStart(void* address, uint32_t length);

// Tests only: unmaps the flash and forgets the image so that another open
// can follow in the same process.
void SimFlashClose();
// Tests only: the regions as they are now (0 whole image, 1 fixed sector,
// 2 file-system area).
FlashRegion SimFlashGetRegion(int which);
