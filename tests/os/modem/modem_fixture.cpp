/*
 * Runs a single NCL or KUP session against the fake device, without the service task around it.
 * Starting creates the session on the fake heap, passes any handed-over bytes in a heap block and
 * pumps. PcSends, Post and Advance put messages in the fake's queue, Pump feeds them to the
 * session through Handle, and Got decodes what the session wrote. Teardown deletes the session and
 * frees a block it handed out before it checks that the heap is empty.
 */
#include "tests/os/modem/modem_fixture.h"

#include <cstring>

#include "oro_serial.h"
#include "oro_sys.h"
#include "os/kernel/heap.h"

void SessionTest::SetUp() {
    FakeReset();
    ModemReset();
}

void SessionTest::TearDown() {
    // A block the session hands out belongs to the test, and must be freed before the derived
    // fixtures count the heap.
    if (out.block) OroFree(out.block);
    out = ModemHandOver{};
}

void SessionTest::Post(uint32_t device, uint32_t event, uint32_t sub, uintptr_t d0, uintptr_t d1, uintptr_t d2) {
    FakePost(AppMessage{device, event, sub, {d0, d1, d2, 0}});
}

void SessionTest::PcSends(const Bytes& bytes) {
    g_fake.from_pc.insert(g_fake.from_pc.end(), bytes.begin(), bytes.end());
    Post(DEVICE_SERIAL, SERIAL_EV_DATA);
    Pump();
}

void SessionTest::Pump() {
    // The guard ends the test even if a session keeps causing new messages. Once the session has
    // ended, remaining messages stay in the queue.
    for (int guard = 0; guard < 100000 && !ended; ++guard) {
        AppMessage m;
        if (!FakeTakeMessage(&m)) {
            // Same order as OroGetMessage, but an idle queue returns to the test here instead of
            // switching the device off.
            if (!g_fake.written) return;
            g_fake.written = false;
            m = AppMessage{DEVICE_SERIAL, SERIAL_EV_TX_EMPTY, 0, {0, 0, 1, 0}};
        }
        if (!Handle(m)) ended = true;
    }
}

void SessionTest::Advance(uint32_t ticks) {
    FakeAdvance(ticks);
    Pump();
}

void NclTest::TearDown() {
    if (session) OsHeapDelete(session);
    session = nullptr;
    SessionTest::TearDown();
    EXPECT_EQ(g_fake.heap_in_use, 0u) << "the session left blocks on the heap";
}

void NclTest::Start(uint32_t in_code, const Bytes& handed_over) {
    Create();
    Begin(in_code, handed_over);
}

void NclTest::Create() { session = OsHeapNew<NclSession>(1); }

void NclTest::Begin(uint32_t in_code, const Bytes& handed_over) {
    ModemHandOver in{in_code, nullptr, 0};
    if (!handed_over.empty()) {
        in.block = static_cast<uint8_t*>(OroMalloc(uint32_t(handed_over.size())));
        memcpy(in.block, handed_over.data(), handed_over.size());
        in.length = uint32_t(handed_over.size());
    }
    ASSERT_TRUE(session->Start(&out, &in));
    EXPECT_EQ(in.block, nullptr) << "the session owns what it took over";
    Pump();
}

bool NclTest::Handle(const AppMessage& m) { return session->Handle(m, &out); }

std::vector<std::string> NclTest::Got() {
    // The decoder lives as long as the fixture and the output is cleared after feeding, so each
    // byte is decoded once.
    decoder.Feed(g_fake.to_pc);
    g_fake.to_pc.clear();
    std::vector<std::string> texts;
    for (const NclFrame& f : decoder.TakeAll()) texts.push_back(f.Text());
    return texts;
}

std::vector<std::string> NclTest::Command(uint16_t tag, const std::string& payload) {
    PcSends(NclCommand(tag, payload));
    return Got();
}

void KupTest::TearDown() {
    if (session) OsHeapDelete(session);
    session = nullptr;
    SessionTest::TearDown();
    EXPECT_EQ(g_fake.heap_in_use, 0u) << "the session left blocks on the heap";
}

void KupTest::Start(uint32_t in_code, const Bytes& handed_over) {
    session = OsHeapNew<KupSession>(1);
    ModemHandOver in{in_code, nullptr, 0};
    if (!handed_over.empty()) {
        in.block = static_cast<uint8_t*>(OroMalloc(uint32_t(handed_over.size())));
        memcpy(in.block, handed_over.data(), handed_over.size());
        in.length = uint32_t(handed_over.size());
    }
    ASSERT_TRUE(session->Start(&out, &in));
    Pump();
}

bool KupTest::Handle(const AppMessage& m) { return session->Handle(m, &out); }

std::vector<KupFrameIn> KupTest::Got() {
    decoder.Feed(g_fake.to_pc);
    g_fake.to_pc.clear();
    return decoder.TakeAll();
}
