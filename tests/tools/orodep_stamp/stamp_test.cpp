// orodep-stamp, run by every module's link: each dependency record's first
// word becomes the record's address as linked, so that Modsizer's scan of
// the section finds it; files it cannot stamp are left as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dependency_db.h"
#include "tests/support/elf_file.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

// Compares the first word of each record in a built module with its linked address, lets Modsizer
// collect the same records, and then runs the stamping tool on copies in a temporary directory.
// Records finds the words through the dynamic symbols. The copies that hold records get those
// words zeroed first, so a successful run must bring back the built bytes and a refused run must
// leave the zeros. The built module itself is only read.
struct Record {
    std::string name;
    uint64_t position;  // in the file
    uint32_t own_address;
};

std::vector<Record> Records(const ElfFile& elf) {
    std::vector<Record> out;
    ElfSection dep;
    if (!elf.FindSection(".orodep", &dep)) return out;
    for (const ElfDynamicSymbol& s : elf.DynamicSymbols()) {
        if (!s.defined || s.name.rfind("_d", 0) != 0) continue;
        // Turns a linked address into a file offset: with the section at address 0x3000 and offset
        // 0x2000, a symbol at 0x3010 gives 0x2010. This holds only for symbols inside .orodep, so
        // the name prefix must pick out records and nothing else.
        uint64_t pos = s.value - dep.address + dep.offset;
        uint32_t word;
        memcpy(&word, elf.bytes.data() + pos, 4);
        out.push_back({s.name, pos, word});
    }
    return out;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the tool starts.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> Bytes(const std::string& path) {
    ElfFile f;
    f.Load(path);
    return f.bytes;
}

struct Stamp : ::testing::Test {
    TempDir dir;
    ElfFile built;
    void SetUp() override { ASSERT_TRUE(built.Load(RECORDS_MODULE)); }
    ChildProcess Run(const std::string& file) {
        ChildProcess c = StartChild(ORODEP_STAMP, {file}, {}, dir.path, dir.path);
        // EXPECT, because a gtest ASSERT returns without a value and this function has to return
        // the child.
        EXPECT_TRUE(WaitChild(&c, 20000));
        return c;
    }
};

TEST_F(Stamp, RecordsHoldTheirAddressesAndModsizerFindsThem) {
    std::vector<Record> records = Records(built);
    // An empty list would let the loop below pass without checking a single record.
    ASSERT_EQ(records.size(), 2u);
    for (const Record& r : records) {
        ElfSection dep;
        built.FindSection(".orodep", &dep);
        EXPECT_EQ(r.own_address, r.position - dep.offset + dep.address) << r.name;
    }
    ElfSection dep;
    ASSERT_TRUE(built.FindSection(".orodep", &dep));
    std::vector<uint8_t> bytes = built.bytes;
    modsizer::ByteView view(bytes.data(), bytes.size());
    // The difference wraps modulo 2^32 when the address exceeds the offset: offset 0x2000 and
    // address 0x3000 give 0xFFFFF000, and 0x3010 plus that is 0x2010 in 32 bits.
    modsizer::OffsetMap linked_to_file(uint32_t(dep.offset - dep.address));
    modsizer::DependencyDatabase db;
    db.Collect("records.so", view, true, uint32_t(dep.offset), uint32_t(dep.size), linked_to_file, false, 0,
               linked_to_file);
    modsizer::DependencyModule* m = db.FindOrAddModule("records.so");
    ASSERT_EQ(m->Imports().size(), 1u);
    const modsizer::DependencyRecord& in = m->Imports().front()->Record();
    EXPECT_EQ(in.name, "Enlister");
    EXPECT_EQ(in.length, 10 + 8 + 1);
    EXPECT_EQ(in.Pair(0), 0x0201);
    ASSERT_EQ(m->Exports().size(), 2u);
    const modsizer::DependencyRecord& out = m->Exports().front()->Record();
    EXPECT_FALSE(m->Exports().front()->Owned());
    EXPECT_EQ(out.name, "NotesApi");
    EXPECT_EQ(out.length, 18 + 8 + 1);
    EXPECT_EQ(out.Pair(0), 0x0102);
    EXPECT_EQ(out.Pair(2), 0x0007);
    EXPECT_EQ(out.Pair(4), 0x0100);
}

TEST_F(Stamp, AZeroedOwnAddressIsWrittenAgain) {
    std::string copy = dir.File("records.so");
    std::vector<uint8_t> bytes = built.bytes;
    // Nothing but these four bytes per record changes, so the whole-file comparison below also
    // shows that the tool writes nowhere else.
    for (const Record& r : Records(built)) memset(bytes.data() + r.position, 0, 4);
    WriteFile(copy, bytes);
    ChildProcess c = Run(copy);
    EXPECT_EQ(c.exit_status, 0) << ReadFile(c.stderr_path);
    EXPECT_EQ(Bytes(copy), built.bytes);
}

TEST_F(Stamp, AModuleWithoutRecordsIsLeftAlone) {
    std::string copy = dir.File("hello.so");
    std::vector<uint8_t> hello = Bytes(BinDir() + "/hello.so");
    // Bytes ignores a failed load, so an empty result has to be caught here.
    ASSERT_FALSE(hello.empty());
    WriteFile(copy, hello);
    ChildProcess c = Run(copy);
    EXPECT_EQ(c.exit_status, 0) << ReadFile(c.stderr_path);
    EXPECT_EQ(Bytes(copy), hello);
}

TEST_F(Stamp, FilesItCannotStampAreRefusedAndKept) {
    std::vector<Record> records = Records(built);
    ASSERT_FALSE(records.empty());
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string message;
    };
    std::vector<Case> cases;
    cases.push_back({"not ELF", std::vector<uint8_t>(100, 'x'), "not a 64-bit little-endian ELF file"});
    std::vector<uint8_t> b = built.bytes;
    // All ones is the largest possible offset, so a bounds check whose sum wraps around would be
    // caught too.
    memset(b.data() + 0x28, 0xFF, 8);  // e_shoff
    cases.push_back({"section headers beyond the end", b, "section headers lie outside the file"});
    b = built.bytes;
    // The other record stays valid; the final comparison shows that it isn't stamped either.
    b[records[0].position + 4] += 1;  // the length byte
    cases.push_back({"wrong length byte", b, "record " + records[0].name + " is no dependency record"});
    b = built.bytes;
    b.resize(b.size() / 2);
    // Which check fails depends on where the cut falls, so only the message prefix is expected.
    cases.push_back({"cut short", b, "orodep-stamp: "});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string copy = dir.File("bad.so");
        std::vector<uint8_t> before = c.bytes;
        // The own addresses zeroed: a refused file must not get them.
        for (const Record& r : records)
            if (r.position + 4 <= before.size()) memset(before.data() + r.position, 0, 4);
        WriteFile(copy, before);
        ChildProcess p = Run(copy);
        EXPECT_EQ(p.exit_status, 1);
        EXPECT_NE(ReadFile(p.stderr_path).find(c.message), std::string::npos) << ReadFile(p.stderr_path);
        std::ifstream in(copy, std::ios::binary);
        std::vector<uint8_t> after((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(after, before);
    }
    ChildProcess missing = Run(dir.File("missing.so"));
    EXPECT_EQ(missing.exit_status, 1);
    EXPECT_NE(ReadFile(missing.stderr_path).find("missing.so: cannot read the file"), std::string::npos);
}

}  // namespace
