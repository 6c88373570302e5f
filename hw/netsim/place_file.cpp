/*
 * Moves a file by name alone, copying no bytes, and leaves the source in place unless it returns
 * 1.
 */
#include "hw/netsim/place_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

int PlaceFile(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 1;
    if (errno == EEXIST) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // link refuses an existing name too, so the fallback cannot overwrite either.
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return 1;
    }
    return errno == EEXIST ? 0 : -1;
}
