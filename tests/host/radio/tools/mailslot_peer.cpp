// A mailslot peer for the DataTAC simulator's socket mode: it takes the
// datagrams sent to its name and sends each SDU back to the simulator that
// sent it (named by the message's eight-character prefix), so that one
// simulator started with /RPIPE (the peer "LoopbackHost") or /RPIPE=NAME
// gets its own SDUs back.
//   mailslot_peer [NAME]
#include <stddef.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>

namespace {
constexpr size_t kPrefix = 8;
constexpr size_t kLargest = 2058;

sockaddr_un Address(const std::string& name, socklen_t* length) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::string path = "oro-mailslot-";
    for (char c : name) path += char(toupper(static_cast<unsigned char>(c)));  // names know no case
    if (path.size() > sizeof a.sun_path - 1) path.resize(sizeof a.sun_path - 1);
    memcpy(a.sun_path + 1, path.data(), path.size());
    *length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    return a;
}
}  // namespace

int main(int argc, char** argv) {
    std::string name = argc > 1 ? argv[1] : "LoopbackHost";
    int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    socklen_t length;
    sockaddr_un own = Address(name, &length);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&own), length) != 0) {
        perror("mailslot_peer");
        return 1;
    }
    printf("mailslot peer %s ready\n", name.c_str());
    fflush(stdout);
    char message[kLargest];
    for (;;) {
        ssize_t n = recv(fd, message, sizeof message, 0);
        if (n < ssize_t(kPrefix)) continue;
        std::string sender(message, kPrefix);
        sockaddr_un to = Address(sender, &length);
        ssize_t w = sendto(fd, message, size_t(n), 0, reinterpret_cast<sockaddr*>(&to), length);
        printf("%s %zd bytes %s\n", sender.c_str(), n, w == n ? "back" : "lost");
        fflush(stdout);
    }
}
