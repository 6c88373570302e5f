// An independent check of the file system against the flash: a fresh scan
// of every sector compared with the PointTable and the counters, the
// reachability of every live record from the root, and a canonical read of
// the content (databases in chain order, records in chain order).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct FsRecordImage {
    uint16_t handle;
    std::vector<uint8_t> data;
};
struct FsDatabaseImage {
    std::string name;
    uint16_t handle;
    std::vector<FsRecordImage> records;
};
using FsContent = std::vector<FsDatabaseImage>;

// Everything the root reaches, read through the Db API.
FsContent FsReadContent();
uint64_t FsContentDigest(const FsContent& content);
std::string FsDescribe(const FsContent& content);

// "" when the RAM state and the flash agree; else what disagrees. With
// after_mount the stricter state that mount leaves is required too: no
// orphan at all and every live record reachable.
std::string FsCheckConsistency(bool after_mount);
