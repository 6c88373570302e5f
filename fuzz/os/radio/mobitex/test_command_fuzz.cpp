// Fuzzes the serial test-command interpreter's frames: any bytes from the
// comm port. Frames must stay inside their record, and the arguments of a
// command inside the display: every tile of "Z LCD,TILE" lies on the screen
// with a whole tile of data, and a link-rate index never reads past its list.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "os/radio/mobitex/test_command.h"

namespace {
constexpr int kWidths[2] = {160, 132};
constexpr int kHeights[2] = {160, 65};

struct Display {
    int width, height;
    const TcFrame* frame;
};

void Tile(int x, int y, int w, int h, void* context) {
    auto* d = static_cast<Display*>(context);
    if (x < 0 || y < 0 || x >= d->width || y >= d->height || w <= 0 || h <= 0 || w > d->width || h > d->height)
        __builtin_trap();
    if (d->frame->data_length < w * ((h + 7) / 8)) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TcParser parser;
    static TcFrame frame;
    TcParserReset(&parser);
    for (size_t i = 0; i < size; ++i) {
        TcInput r = TcParserPush(&parser, data[i], &frame);
        if (r != kTcCommand) continue;
        if (frame.command_length > kTcMaxCommand || frame.data_length > kTcMaxData || frame.arg_count > kTcArguments)
            __builtin_trap();
        // Terminated inside the record (a NUL from the wire may end it early).
        if (strnlen(frame.command, sizeof frame.command) > size_t(frame.command_length)) __builtin_trap();
        const char* text = TcTextAfterCommas(frame, 4);
        if (text < frame.command || text > frame.command + frame.command_length) __builtin_trap();
        for (int model = 0; model < 2; ++model) {
            Display d{kWidths[model], kHeights[model], &frame};
            TcTilePlan(frame, d.width, d.height, Tile, &d);
        }
        TcLinkRate(TcArgument(frame, 1, 0));
        std::string echo = TcEncodeFrame(frame.command, frame.data, size_t(frame.data_length));
        if (echo.size() != 9 + strlen(frame.command) + 2 * size_t(frame.data_length)) __builtin_trap();
    }
    return 0;
}
