// The relay of the DataTAC simulator's file mode for two simulated devices
// that share a simulation directory: every transmit file of one ("<LLI>.s<n>")
// becomes a receive file of the other ("<LLI>.r<m>"), moved by an atomic
// rename so that the reader never sees half a file. The simulator itself
// names no addressee in its files; this relay stands for the network.
//   sdu_relay DIRECTORY LLI_A LLI_B
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {
constexpr int kNumbers = 10;
constexpr useconds_t kPollUs = 20000;

struct Leg {
    std::string from, to;  // the LLIs as eight hexadecimal digits
    int next_source = 0;
    int next_target = 0;
};

std::string Path(const std::string& dir, const std::string& lli, char kind, int n) {
    return dir + "/" + lli + "." + kind + std::to_string(n);
}

// Moves the next transmit file of the leg, if any; true when one moved.
bool MoveOne(const std::string& dir, Leg& leg) {
    for (int i = 0; i < kNumbers; ++i) {
        int s = (leg.next_source + i) % kNumbers;
        std::string source = Path(dir, leg.from, 's', s);
        if (access(source.c_str(), F_OK) != 0) continue;
        for (int j = 0; j < kNumbers; ++j) {
            int t = (leg.next_target + j) % kNumbers;
            std::string target = Path(dir, leg.to, 'r', t);
            if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
                leg.next_source = (s + 1) % kNumbers;
                leg.next_target = (t + 1) % kNumbers;
                return true;
            }
            if (errno != EEXIST) {
                perror(target.c_str());
                return false;
            }
        }
        return false;  // every receive file of the other waits to be collected
    }
    return false;
}

std::string Hex8(const char* text) {
    char out[9];
    snprintf(out, sizeof out, "%08lX", strtoul(text, nullptr, 16));
    return out;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s DIRECTORY LLI_A LLI_B\n", argv[0]);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    std::string dir = argv[1];
    Leg legs[2] = {{Hex8(argv[2]), Hex8(argv[3])}, {Hex8(argv[3]), Hex8(argv[2])}};
    for (;;) {
        bool moved = false;
        for (Leg& leg : legs) moved |= MoveOne(dir, leg);
        if (!moved) usleep(kPollUs);
    }
}
