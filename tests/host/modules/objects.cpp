// Test module "Objects": a C++ application. Its objects live on the device
// heap, those its static constructors made at load time come back to the
// host heap when deleted, the device's C support answers for <cctype>, and
// a pure virtual call stops the device with error 56.
#include "oro.h"

#include <cctype>
#include <new>
#include <string>

// The base's constructor calls a virtual function while the derived part
// does not exist yet: the call lands in the pure slot of the base's table.
// (Outside the unnamed namespace, so that the compiler cannot know Square
// is the only shape there is.)
struct Shape {
    __attribute__((noinline)) Shape() { Describe(); }
    virtual ~Shape() = default;
    virtual int Corners() const = 0;
    __attribute__((noinline)) void Describe() const { OroDebugPrintf("corners %d", Corners()); }
};
struct Square : Shape {
    int Corners() const override { return 4; }
};

namespace {

struct Block {
    char bytes[1000];
};

// Made while the module is loaded, before the device heap exists.
Block* g_made_at_load = new Block;
std::string g_name_at_load(200, 'x');

void ObjectsMain() {
    const uint32_t before = OroMemoryRemaining();
    Block* block = new Block;
    OroDebugPrintf("new takes %d", before - OroMemoryRemaining() >= sizeof(Block));
    delete block;
    int* numbers = new int[500];
    OroDebugPrintf("new[] takes %d", before - OroMemoryRemaining() >= 500 * sizeof(int));
    delete[] numbers;
    OroDebugPrintf("all back %d", OroMemoryRemaining() == before);
    void* huge = ::operator new(size_t(1) << 31, std::nothrow);
    OroDebugPrintf("huge nothrow %d", huge == nullptr);
    delete g_made_at_load;
    g_name_at_load = std::string();
    OroDebugPrintf("load-time objects freed");
    OroDebugPrintf("ctype %d %x", std::isalpha(0xE9) != 0, (unsigned)std::toupper(0xFF));
    Square square;
    OroDebugPrintf("pure virtual call came back");
    for (;;) {
        AppMessage m;
        OroGetMessage(&m);
    }
}

const OroTaskInfo kInfo = {16384};

}  // namespace

ORO_DEFINE_HEADER(ObjectsMain, "Objects", &kInfo);
