// The simulation files: presence, inbox and mailbox slots, the writer's
// temporary file and the reader's, and the check of an MPAK read from a file.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hw/netsim/place_file.h"
#include "hw/netsim_mobitex.h"

namespace {
constexpr size_t kManDigits = 8;

std::string Base(const std::string& directory, uint32_t man) {
    char digits[16];
    snprintf(digits, sizeof digits, "%08u", unsigned(man));
    std::string d = directory;
    if (!d.empty() && d.back() != '/') d += '/';
    return d + digits;
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The first file of the folder named "<man>.<letter>?", its last character,
// or 0 when there is none.
char FirstSlot(const std::string& directory, uint32_t man, char letter) {
    std::string base = Base("", man);
    DIR* d = opendir(directory.empty() ? "." : directory.c_str());
    if (!d) return 0;
    char found = 0;
    while (dirent* e = readdir(d)) {
        const char* n = e->d_name;
        if (strlen(n) != kManDigits + 3 || strncmp(n, base.c_str(), kManDigits) != 0) continue;
        if (n[kManDigits] != '.' || n[kManDigits + 1] != letter || n[kManDigits + 2] == '\0') continue;
        found = n[kManDigits + 2];
        break;
    }
    closedir(d);
    return found;
}
}  // namespace

std::string MobitexSimFileName(const std::string& directory, uint32_t man, const char* suffix) {
    return Base(directory, man) + suffix;
}

bool MobitexSimPresent(const std::string& directory, uint32_t man) {
    int fd = open(MobitexSimFileName(directory, man, ".man").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The instance that runs holds the lock; a file left by one that was
    // killed is not a presence.
    bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

int MobitexSimWriteSlot(const std::string& directory, uint32_t man, bool mailbox, const uint8_t* mpak,
                        size_t length, int* counter) {
    if (man < 2) return 1;
    const std::string base = Base(directory, man);
    // A temporary file of this writer's own: two writers to one addressee
    // never meet in it.
    std::string tmp = base + ".tmpXXXXXX";
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    fchmod(fd, 0644);
    size_t done = 0;
    while (done < length) {
        ssize_t w = write(fd, mpak + done, length - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += size_t(w);
    }
    if (close(fd) != 0 || done != length) {
        unlink(tmp.c_str());
        return -2;
    }
    const char* kind = mailbox ? ".m" : ".s";
    for (int i = 0; i < kSimInboxSlots; ++i) {
        *counter = (*counter + 1) % kSimInboxSlots;
        char suffix[4] = {kind[0], kind[1], char('0' + *counter), 0};
        int r = PlaceFile(tmp, base + suffix);
        if (r == 1) return 1;
        if (r < 0) {
            unlink(tmp.c_str());
            return -3;
        }
    }
    unlink(tmp.c_str());
    return 0;
}

int MobitexSimReadSlot(const std::string& directory, uint32_t man, bool mailbox, char* expected, uint8_t* out) {
    const std::string base = Base(directory, man);
    char c;
    if (mailbox) {
        c = FirstSlot(directory, man, 'm');
    } else {
        if (*expected < '0' || *expected > '9') *expected = '0';
        c = *expected;
        char suffix[4] = {'.', 's', c, 0};
        if (!Exists(base + suffix)) c = FirstSlot(directory, man, 's');
    }
    if (!c) return -1;
    if (!out) return 0;  // a probe
    char suffix[4] = {'.', mailbox ? 'm' : 's', c, 0};
    const std::string tmr = base + ".tmr";
    unlink(tmr.c_str());
    if (rename((base + suffix).c_str(), tmr.c_str()) != 0) return -1;
    int fd = open(tmr.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    unlink(tmr.c_str());
    if (!mailbox) *expected = char(c + 1);
    // One byte more than a file may hold, so that a longer one is seen.
    size_t done = 0;
    while (done < kSimFileReadBytes + 1) {
        ssize_t r = read(fd, out + done, kSimFileReadBytes + 1 - done);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            close(fd);
            return -1;
        }
        if (r == 0) break;
        done += size_t(r);
    }
    close(fd);
    return int(done);
}

const char* MobitexSimCheckReceived(const uint8_t* m, size_t n, uint32_t own) {
    // The length first: the fields below are read only when they are there.
    if (n < 8) return "Received Mpak is too short";
    const uint32_t a = uint32_t(m[3]) << 16 | uint32_t(m[4]) << 8 | m[5];
    const uint32_t s = uint32_t(m[0]) << 16 | uint32_t(m[1]) << 8 | m[2];
    const uint8_t f = m[6], t = m[7];
    own &= 0xFFFFFF;
    if (f < 64 && a != own) {
        if ((f >> 5) == 0 && !(f & 0x02)) return "Mpak addressee field incorrect MAN number";
        if (s != own) return "POSACK wrong Sender and / or addressee MAN";
    }
    if (f >= 64 && s != own) return "Returned MPAK wrong addressee MAN";
    if (f & 0x04) return "Received MPAK has sendlist flag set";
    if (f & 0x08) return "Unknown MPAK flag must not be set!";
    if (f & 0x10) return "Received MPAK has the reserved flag set";
    if (t & 0x20) return "Received MPAK must not have EF flag set";
    if (t < 1 || t > 4) return "Received MPAK is not of class PSUBCOM, and not handled";
    const size_t longest = t == 3 ? 12 : t == 4 ? 524 : 523;
    if (n > longest) return "Received Mpak is too long";
    if (n < (t == 4 ? 13u : 12u)) return "Received Mpak is too short";
    return nullptr;
}
