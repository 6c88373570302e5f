// In-RAM indexes over the chains, so that the common calls do not walk
// them: the last record of each database's chain (an append links there
// directly) and the databases by name. Nothing here is stored on flash and
// the flash format does not change: both are rebuilt from the chains
// whenever they may be stale, and every entry is checked against the records
// before it is used; an entry that fails its check is dropped and the chain
// is walked instead.
//
// Who tells the indexes: the chain operations of the core (an append, an
// unlink), every freed handle, and a full reset on mount, on the storage
// reset and on any link change made outside the chain operations (a cut by
// mount, a byte-stream file taking back records it appended).
#pragma once
#include <cstdint>

// Forgets everything.
void FsIndexReset();

// The last record of database's chain as cached and still plausible: its
// handle, kLinkEnd when the chain is known to be empty (the database header
// itself is the predecessor of an append), or -1 when not known.
int32_t FsTailLookup(uint16_t database);
// database's chain now ends with last (kLinkEnd: the chain is empty).
void FsTailSet(uint16_t database, uint16_t last);
void FsTailForget(uint16_t database);

// The database whose stored name equals name byte for byte (up to its NUL),
// the first in the root's chain, or -1. The root must be ready.
int FsNameIndexFind(const char* name);
// A database header was linked at the end of the root's chain / unlinked
// from it.
void FsNameIndexAdd(uint16_t database);
void FsNameIndexRemove(uint16_t database);

// Called by FsFreeHandle while the handle's entry still names its record:
// whatever the indexes hold about the handle goes.
void FsIndexHandleFreed(uint16_t handle);
