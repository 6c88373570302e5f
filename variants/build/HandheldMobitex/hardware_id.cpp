// Hardware-ID record of the HandheldMobitex build. It lies in a section of its own,
// HWID, where the SDK tools find it in the built file; "used" keeps it
// although no code refers to it.
namespace {

struct HardwareIdRecord {
  char tag[4];               // "WHKQ"
  unsigned char zero;
  unsigned char deviceClass;  // 1 pager, 4 handheld
  unsigned char network;      // 1 Mobitex, 2 DataTAC
  unsigned char processor;    // 1 Intel
  char name[50];             // zero-filled
  char endTag[4];            // "QRKQ"
  unsigned char extra[4];
  unsigned char fill[283];
};
static_assert(sizeof(HardwareIdRecord) == 349, "the HWID section holds 349 bytes");

__attribute__((used, section("HWID"))) const HardwareIdRecord hardwareIdRecord = {
    {'W', 'H', 'K', 'Q'}, 0, 4, 1, 1, "ORO Handheld for Mobitex (Intel)", {'Q', 'R', 'K', 'Q'}, {0, 0, 0, 0}, {}};

}  // namespace
