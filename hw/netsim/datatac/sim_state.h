// Inside the DataTAC network simulator: the simulated modem (on radio
// level 1, the device thread) and the exchange with other devices (host
// threads), and what they share.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

constexpr size_t kSimMaxPayload = 2050;  // an SDU frame payload: two header bytes and the data
constexpr size_t kSimMinPayload = 2;
constexpr size_t kSimPrefixBytes = 8;  // the sender's LLI as eight hexadecimal characters
constexpr size_t kSimMaxDatagram = kSimPrefixBytes + kSimMaxPayload;  // 2058
constexpr int kSimFileNumbers = 10;

// Transmit results of the simulated modem.
enum SimResult : uint8_t {
    kSimResultNone = 0,
    kSimResultInProgress = 1,
    kSimResultSent = 2,
    kSimResultNoName = 128,
    kSimResultRefused = 144,
    kSimResultBusy = 147,
    kSimResultNoExchange = 148,
};

enum SimExchangeMode : int { kExchangeNone = 0, kExchangeFiles = 1, kExchangeSockets = 2 };

// One transmission for the worker thread: the 0xB0 payload, and whether
// the user is asked first.
struct SimTransmitJob {
    std::vector<uint8_t> payload;
    bool ask = false;
};

struct SimShared {
    // Steered by the panel through level 1, read by the host threads.
    std::atomic<bool> in_coverage{true};
    std::atomic<int> success_mode{100};
    std::atomic<int> last_result{kSimResultNone};
    std::atomic<int> mode{kExchangeNone};
    // Counters and activity texts of the panel.
    std::atomic<int> sent{0};
    std::atomic<int> received{0};
    std::atomic<const char*> receive_activity{"Active"};
    std::atomic<const char*> transmit_activity{"Done"};
    std::atomic<void (*)()> panel_notify{nullptr};
    // SDU acknowledgements the protocol level sent (frame 0x87).
    std::atomic<uint32_t> acks{0};
    // The next received-frame type, 0xB1 or 0xB3 (only the receiving thread uses it).
    uint8_t next_rx_type = 0xB1;

    // The transmit worker: one job at a time.
    std::mutex job_mutex;
    std::condition_variable job_cv;
    bool job_ready = false;
    bool worker_busy = false;
    SimTransmitJob job;

    // Files (file mode).
    std::string directory;
    uint32_t lli = 0;
    int lock_fd = -1;
    std::string lock_path;
    int next_tx_number = 0;  // worker only
    int next_rx_number = 0;  // poller only

    // Sockets (socket mode).
    int own_socket = -1;
    int peer_socket = -1;
    std::string peer_name;

    // Ending the threads.
    int stop_fd = -1;   // an eventfd the threads poll
    int check_fd = -1;  // an eventfd: look for SDUs now
    std::atomic<bool> stopping{false};
    std::vector<std::thread> threads;
};

SimShared& SimState();

void SimNotifyPanel();
// A frame of type with payload into the slot at the current index, from a
// host thread: true when it was handed to level 3 (the slot was free).
bool SimPostFrameFromThread(uint8_t type, const uint8_t* payload, size_t n);
// A received SDU payload to the protocol level; true once level 3 took it
// into an SDU entry (acknowledged it). Waits for a free slot and for the
// frame's handling, so the caller keeps the SDU when it was not taken.
bool SimHandOverReceived(const uint8_t* payload, size_t n);
// The status answer of the transmit worker.
void SimAnswerFromThread(uint8_t result);

// Exchange (sim_exchange.cpp).
// Sets up the files or sockets and starts the threads; the exchange mode.
int SimExchangeStart();
void SimExchangeStop();
// Hands a transmission to the worker: false while it is busy.
bool SimQueueTransmission(const uint8_t* payload, size_t n, bool ask);
// Socket mode: sends one SDU payload to the peer; the result code. While
// the peer's queue is full it waits up to wait_ms for room; with a wait of
// 0 it sets *full (when given) instead.
uint8_t SimSendDatagram(const uint8_t* payload, size_t n, int wait_ms, bool* full = nullptr);
// Outside input. A receive file read whole: its length, or -1 when it is
// not an SDU payload (shorter than 2 bytes or longer than 2050).
long SimReadReceiveFile(int fd, uint8_t* buffer);  // buffer: kSimMaxPayload + 1 bytes
// A datagram of n bytes: the length of its SDU payload after the sender's
// prefix, or -1 when it is not one from a simulator of this user (cut off,
// too long or short, or the prefix not eight hexadecimal characters).
long SimCheckDatagram(const uint8_t* message, size_t n, bool same_user, bool truncated);
