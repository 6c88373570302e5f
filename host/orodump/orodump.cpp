// orodump IMAGE: prints the crash dump that a flash image file holds (the
// D key on the device error screen, or the service chord, writes it).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/orodump/dump_reader.h"

namespace {
constexpr size_t kFixedSectorBytes = 0x10000;
const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

int Fail(const char* path, const char* why) {
    fprintf(stderr, "orodump: %s: %s\n", path, why);
    return 1;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fputs("usage: orodump IMAGE\n", stderr);
        return 2;
    }
    const char* path = argv[1];
    // Open without waiting on a FIFO or a device, then insist on a file.
    int fd = open(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return Fail(path, strerror(errno));
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return Fail(path, S_ISDIR(st.st_mode) ? "is a directory" : "is not a regular file");
    }
    if (st.st_size < off_t(kFixedSectorBytes)) {
        close(fd);
        return Fail(path, "is too small to be a flash image");
    }
    std::vector<uint8_t> fixed(kFixedSectorBytes);
    ssize_t got = pread(fd, fixed.data(), fixed.size(), st.st_size - off_t(kFixedSectorBytes));
    close(fd);
    if (got != ssize_t(fixed.size())) return Fail(path, "cannot be read");
    CrashDump d;
    std::string error;
    if (!ReadCrashDump(fixed.data(), fixed.size(), &d, &error)) return Fail(path, error.c_str());
    printf("%s, built %s %s\n", d.banner.c_str(), d.build_date.c_str(), d.build_time.c_str());
    printf("written %s %04d-%02d-%02d %02d:%02d:%02d, device tick %u\n",
           d.weekday >= 0 && d.weekday < 7 ? kWeekdays[d.weekday] : "?", d.year, d.month, d.day, d.hour, d.minute,
           d.second, unsigned(d.tick));
    printf("recent trace records (%zu, oldest first):\n", d.recent.size());
    for (const DumpRecord& r : d.recent) printf("  %s\n", FormatRecord(r).c_str());
    printf("kernel and task dumps (%zu records):\n", d.dumps.size());
    for (const DumpRecord& r : d.dumps) printf("  %s\n", FormatRecord(r).c_str());
    return 0;
}
