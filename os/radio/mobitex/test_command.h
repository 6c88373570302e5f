// The serial test-command task of the Mobitex builds: production and test
// equipment on the comm port (serial port 1) starts it with the sync bytes
// 3E BB C9 6F, then drives the radio, the LCD and the device with framed
// ASCII commands and gets the radio's events reported unasked.
//
// A frame, both ways: "^", four hex digits (the frame's length from "^" to
// the CR), the command text, ":", the data as two hex digits a byte, two hex
// digits of the check (the XOR of every character from "^" to the last data
// digit), CR. Control frames: "^*1" / "^*0" acknowledgements, "^?" refused,
// "^&" the answer to "^#", "^!" asks for the last acknowledgement again.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int kTcMaxCommand = 49;
constexpr int kTcMaxFrameLength = 1200;
constexpr int kTcMaxData = (kTcMaxFrameLength - 9) / 2;
constexpr int kTcArguments = 10;
// The device's task has 2,500 bytes; the host's code for the same work
// (text drawn on the LCD above all) needs more than twice that, so the task
// names the size the modem service of the DataTAC builds has.
constexpr int kTcStackBytes = 4096;

struct TcFrame {
    char command[kTcMaxCommand + 1];
    int command_length;
    uint8_t data[kTcMaxData];
    int data_length;
    uint32_t args[kTcArguments];  // hex numbers closed by "," or ":"; 0 holds the command word's letters
    int arg_count;
};

enum TcInput {
    kTcNone = 0,
    kTcCommand,   // a frame with a good check: acknowledge it and run it
    kTcRefused,   // answer "^?"
    kTcAckAgain,  // "^!"
    kTcPing,      // "^#"
};

struct TcParser {
    int state;
    uint8_t check;
    int length;
    int consumed;
    int data_wanted;
    int digits;  // hex digits of the number being read
    uint32_t number;
    uint8_t high;
};

void TcParserReset(TcParser* parser);
// One received character; a complete frame is left in frame.
TcInput TcParserPush(TcParser* parser, uint8_t c, TcFrame* frame);

// A frame as it goes on the wire.
std::string TcEncodeFrame(const char* command, const uint8_t* data, size_t length);

// The value of a hex digit, -1 for any other character.
int TcHexValue(uint8_t c);
// Argument i behind the command word; first is the word's own count of
// numbers (1, or 2 for a word with a comma such as "Z LCD,RECT").
uint32_t TcArgument(const TcFrame& frame, int first, int i);
// The command text after its first `commas` commas.
const char* TcTextAfterCommas(const TcFrame& frame, int commas);
// The tiles of "Z LCD,TILE" on a display of width x height: tile is called
// for each; false (and no tile) when the region does not fit the display
// or the frame's data is less than one tile.
bool TcTilePlan(const TcFrame& frame, int width, int height, void (*tile)(int x, int y, int w, int h, void* context),
                void* context);
// The baud rate of "Z LINKRATE" with this index, 0 for an index beyond the list.
uint32_t TcLinkRate(uint32_t index);

// Runs one acknowledged command.
void TcRunCommand(const TcFrame& frame);

// The comm port as the task uses it: the Comm family, or a test's stand-in.
struct TestCommandPort {
    int (*open)(uint32_t baud, uint32_t data_bits, uint32_t parity, uint32_t stop_bits, uint32_t rx_ring,
                uint32_t tx_ring);
    void (*close)();
    int (*read)(void* buffer, uint32_t count);
    int (*send)(const void* data, uint32_t count);
    int (*settings)(uint32_t baud, uint32_t data_bits, uint32_t parity, uint32_t stop_bits);
};
// nullptr puts the Comm family back.
void TestCommandSetPort(const TestCommandPort* port);

// Starts the task unless it runs (the serial sync hook).
void TestCommandStart();
bool TestCommandRunning();
void TestCommandReset();
