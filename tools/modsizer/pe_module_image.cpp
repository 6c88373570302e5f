/*
 * Turns a relocatable x86 DLL into the form it has in device flash and writes it there. The
 * constructor links the address maps, maps the file and validates it, which fixes the kept size of
 * each section. Place assigns addresses, fills the load and run maps, builds the two closing
 * records and patches the private view; Write then sends those bytes. From Place on, table fields
 * in the view hold device addresses instead of image offsets, so methods that follow them choose
 * their map by placed_ or need Place to have run.
 */
#include "pe_module_image.h"

#include <algorithm>

#include "api_db.h"
#include "crc32.h"
#include "dependency_db.h"
#include "symbol_dump.h"
#include "version_resource.h"

// Address spaces and maps of one module. A "view pointer" is a position in
// the mapped view of the file (the view's base is position 0), so every map
// stays 32-bit.
//   image-offset map  image address -> image offset   (minus the image base)
//   file map          image offset  -> file offset    (per section: VA, kept size, raw offset)
//   pointer map       file offset   -> view position  (plus the view base, 0)
//   load map          image offset  -> flash load address (filled by Place)
//   run map           image offset  -> run address        (filled by Place)
//   target map        image address -> run address     = image-offset, run
//   view map          image offset  -> view position   = file, pointer
//   view-offset map   view position -> image offset    = inverse pointer, inverse file
//   view-load map     view position -> load address    = inverse pointer, inverse file, load
//   view-run map      view position -> run address     = inverse pointer, inverse file, run

namespace modsizer {
namespace {

constexpr uint32_t kDiscardable = 0x02000000;
// Initialised, readable and writable. The value is compared for equality, so a .data section with
// any other flag set keeps its trailing zeros.
constexpr uint32_t kInitialisedData = 0xC0000040;
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

// Works in 64 bits so that a size near 4 GB does not wrap; 33 becomes 48.
uint64_t RoundUp16(uint64_t x) { return (x + 15) & ~uint64_t{15}; }

}  // namespace

// The chains and inverse maps refer to the basic maps by pointer. They can be linked while those
// are still empty and follow the ranges that Validate and Place add later, so the basic maps must
// not be replaced.
PeModuleImage::PeModuleImage(int fd, bool includeRelocations) {
  imageOffsetMap_ = std::make_unique<OffsetMap>();
  fileMap_ = std::make_unique<RangeMap>();
  pointerMap_ = std::make_unique<OffsetMap>(0);
  loadMap_ = std::make_unique<RangeMap>();
  runMap_ = std::make_unique<RangeMap>();
  inversePointerMap_ = std::make_unique<InverseMap>(pointerMap_.get());
  inverseFileMap_ = std::make_unique<InverseMap>(fileMap_.get());
  targetMap_ = std::make_unique<ChainMap>();
  targetMap_->Append(imageOffsetMap_.get());
  targetMap_->Append(runMap_.get());
  viewMap_ = std::make_unique<ChainMap>();
  viewMap_->Append(fileMap_.get());
  viewMap_->Append(pointerMap_.get());
  viewOffsetMap_ = std::make_unique<ChainMap>();
  viewOffsetMap_->Append(inversePointerMap_.get());
  viewOffsetMap_->Append(inverseFileMap_.get());
  viewLoadMap_ = std::make_unique<ChainMap>();
  viewLoadMap_->Append(inversePointerMap_.get());
  viewLoadMap_->Append(inverseFileMap_.get());
  viewLoadMap_->Append(loadMap_.get());
  viewRunMap_ = std::make_unique<ChainMap>();
  viewRunMap_->Append(inversePointerMap_.get());
  viewRunMap_->Append(inverseFileMap_.get());
  viewRunMap_->Append(runMap_.get());
  inverseViewLoadMap_ = std::make_unique<InverseMap>(viewLoadMap_.get());
  recordMap_ = std::make_unique<ChainMap>();
  recordMap_->Append(imageOffsetMap_.get());
  recordMap_->Append(viewMap_.get());

  file_ = MappedFile::Map(fd);
  valid_ = file_ && Validate(includeRelocations);
}

bool PeModuleImage::Validate(bool includeRelocations) {
  const ByteView& v = file_->View();
  if (v.Size() < 100) return false;
  if (!ReadPeHeaders(v, &pe_)) return false;
  if (pe_.machine != 0x14C) return false;
  // The file must be an executable image, a DLL and for 32-bit machines (0x2102), and its
  // relocations must not be stripped (bit 0 clear). 0x210E passes, 0x2103 does not.
  if ((pe_.characteristics & 0x2103) != 0x2102) return false;
  // Adding the negated base modulo 2^32 subtracts it: for base 0x10000000, address 0x10002014
  // becomes offset 0x2014.
  imageOffsetMap_->SetOffset(0u - pe_.imageBase);
  dropRelocations_ = !includeRelocations;

  sections_.resize(pe_.sections.size());
  for (size_t i = 0; i < sections_.size(); ++i) {
    Section& s = sections_[i];
    s.header = pe_.sections[i];
    const PeSection& h = s.header;
    // File padding beyond the virtual size is dropped, and a tail that exists only in memory has
    // no stored bytes. Raw size 0x200 with virtual size 0x123 stores 0x123 bytes and keeps 0x130.
    uint32_t stored = std::min(h.rawSize, h.virtualSize);
    // Section data outside the file can't be measured or written.
    if (!v.Contains(h.rawPointer, stored)) return false;
    s.keptSize = static_cast<uint32_t>(RoundUp16(stored));
    bool isReloc = h.NameIs(".reloc");
    // Resources, discardable sections and unwanted relocations take no flash and get no load
    // address. A discardable .reloc is still kept when relocations are included.
    s.skip = ((h.characteristics & kDiscardable) && !isReloc) || (isReloc && dropRelocations_) || h.NameIs(".rsrc");
    if (h.NameIs(".data")) dataIndex_ = static_cast<int>(i);
    if (isReloc) relocIndex_ = static_cast<int>(i);
    if (h.NameIs(".orodep")) orodepIndex_ = static_cast<int>(i);
    if (h.NameIs(".version")) versionIndex_ = static_cast<int>(i);
  }
  if (dataIndex_ < 0 || versionIndex_ < 0) return false;
  if (!pe_.FindDirectory(kDirExport, &exportDirPos_)) return false;
  if (!pe_.FindDirectory(kDirBaseReloc, &relocDirPos_)) return false;
  // A module without imports is valid; hasImportDir_ guards the later uses of importDirPos_.
  hasImportDir_ = pe_.FindDirectory(kDirImport, &importDirPos_);
  // The import address table is written to the thunk address from the file,
  // so all of it has to be there.
  const PeDirectory& iat = pe_.directories[kDirImportAddressTable];
  uint32_t iatPos;
  if (iat.size != 0 && (!pe_.FindDirectory(kDirImportAddressTable, &iatPos) || !v.Contains(iatPos, iat.size)))
    return false;

  // The relocation data is written from the .reloc section, so the base
  // relocation directory has to be that section's data and lie in the file.
  const PeDirectory& reloc = pe_.directories[kDirBaseReloc];
  int relocSection = -1;
  pe_.ImageOffsetToFile(reloc.address, &relocDirPos_, &relocSection);
  // FindDirectory found this directory above, so relocSection is not -1, and equality also proves
  // that a .reloc section exists before relocIndex_ is used as an index.
  if (relocSection != relocIndex_ || !v.Contains(relocDirPos_, reloc.size)) return false;
  sections_[relocIndex_].keptSize = static_cast<uint32_t>(RoundUp16(reloc.size));

  // Initialised data: trailing zero words are not stored in flash.
  Section& data = sections_[dataIndex_];
  if (data.keptSize != 0 && data.header.virtualSize != 0 && data.header.characteristics == kInitialisedData) {
    uint32_t end = 0;
    // Walks back from the end, one word at a time. With 0x40 bytes kept and the last nonzero word
    // at 0x14, off stops at 0x18 and the section keeps 0x20 bytes. A section of zeros keeps none.
    for (uint32_t off = data.keptSize; off >= 4; off -= 4) {
      uint8_t word[4];
      v.CopyOut(uint64_t{data.header.rawPointer} + off - 4, 4, word);
      if (word[0] | word[1] | word[2] | word[3]) {
        end = off;
        break;
      }
    }
    data.keptSize = static_cast<uint32_t>(RoundUp16(end));
  }

  // Comes after the trimming, because the ranges must have the final kept sizes. Skipped sections
  // are mapped too, so tables inside them can still be read.
  for (const Section& s : sections_) fileMap_->AddRange(s.header.virtualAddress, s.keptSize, s.header.rawPointer);

  uint64_t sum = 0;
  for (const Section& s : sections_) {
    if (!s.skip) sum += s.keptSize;
  }
  // The 108 bytes are the info block and the module header. Sections of 304 bytes in all give 412,
  // rounded up to 416.
  uint64_t flash = RoundUp16(sum + 108);
  if (flash > 0xFFFFFFF0u) return false;
  flashSize_ = static_cast<uint32_t>(flash);

  // Has to be last, since the name is found through exportDirPos_ and the file map.
  return EndsWithNoCase(GetName(), ".DLL");
}

std::string PeModuleImage::NameAt(uint32_t viewPos) const {
  std::string name;
  if (!file_->View().GetCString(viewPos, &name)) name.clear();
  return name;
}

// The name field holds an image offset until Place rewrites it as a load address, which then has
// to be mapped back to the view.
std::string PeModuleImage::GetName() const {
  if (!file_) return "";
  uint32_t field;
  if (!file_->View().Get32(uint64_t{exportDirPos_} + 12, &field)) return "";
  return NameAt(placed_ ? inverseViewLoadMap_->Apply(field) : viewMap_->Apply(field));
}

// This is the stamp of the export directory, not the one in the COFF header.
uint32_t PeModuleImage::GetTimeStamp() const {
  return file_ ? file_->View().U32Or(uint64_t{exportDirPos_} + 4, 0) : 0;
}

uint32_t PeModuleImage::RamSize() const {
  return dataIndex_ >= 0 ? sections_[dataIndex_].header.virtualSize : 0;
}

// Runs once, and Place calls it before patching, so both the version resource and the fallback CRC
// are taken from the file's original bytes.
void PeModuleImage::ReadVersion() {
  if (!valid_ || versionRead_) return;
  versionRead_ = true;
  const ByteView& v = file_->View();
  FixedFileVersion fixed;
  if (ReadFileVersion(v, pe_, &fixed)) {
    versionMS_ = fixed.fileVersionMS;
    versionLS_ = fixed.fileVersionLS;
    return;
  }
  versionMS_ = kAllOnes;
  uint64_t end = 0;
  // The fallback CRC runs from the start of the file to the end of the last section in the table;
  // anything appended after that does not count. The end is cut to the file's size.
  if (!pe_.sections.empty()) end = uint64_t{pe_.sections.back().rawPointer} + pe_.sections.back().rawSize;
  if (end > v.Size()) end = v.Size();
  CrcAccumulator crc;
  crc.Update(v.Data(), end);
  versionLS_ = crc.Value();
}

// Finds the span of view positions that holds the import descriptors, names and tables by widening
// it around the directory. It reads the fields as image offsets, so it must run before Relocate.
void PeModuleImage::ComputeImportArea(uint32_t* lowestOut, uint32_t* lengthOut) {
  const ByteView& v = file_->View();
  uint64_t lowest = importDirPos_, highest = importDirPos_;
  auto raise = [&](uint64_t x) { highest = std::max(highest, x); };
  auto lower = [&](uint64_t x) { lowest = std::min(lowest, x); };
  for (uint64_t d = importDirPos_;; d += 20) {
    uint32_t hintNames, nameField, thunks;
    // A descriptor with a zero name field ends the list, as does one that lies outside the view.
    if (!v.Get32(d, &hintNames) || !v.Get32(d + 12, &nameField) || !v.Get32(d + 16, &thunks) || nameField == 0)
      break;
    raise(d);
    uint64_t name = viewMap_->Apply(nameField);
    std::string text;
    if (v.GetCString(name, &text)) raise(name + text.size() + 1);
    lower(name);
    uint64_t hnt = viewMap_->Apply(hintNames);
    lower(hnt);
    uint64_t count = 0;
    if (hintNames != 0) {
      for (;; ++count) {
        uint32_t entry;
        if (!v.Get32(hnt + 4 * count, &entry) || entry == 0) break;
        // An entry with the top bit set imports by ordinal and has no name to include.
        if (entry & 0x80000000u) continue;
        // The name follows a 16-bit hint.
        uint64_t hn = uint64_t{viewMap_->Apply(entry)} + 2;
        if (v.GetCString(hn, &text)) raise(hn + text.size() + 1);
        lower(hn);
      }
    }
    raise(hnt + 4 * count);
    // The thunk table runs parallel to the hint/name table, so the same count gives its end.
    raise(uint64_t{viewMap_->Apply(thunks)} + 4 * count);
  }
  *lowestOut = static_cast<uint32_t>(lowest);
  *lengthOut = static_cast<uint32_t>(highest - lowest);
}

bool PeModuleImage::Place(uint32_t flashBase, uint32_t ramBase, uint32_t thunkAddress, uint32_t placementWord) {
  if (!valid_) return false;
  // Only the first placement counts: a later call returns true and ignores its arguments, because
  // the view can be patched only once.
  if (placed_) return true;
  ReadVersion();

  uint32_t address = flashBase;
  for (Section& s : sections_) {
    if (s.skip) continue;
    // Sections are packed in table order. From base 0x08000000, kept sizes 0x130 and 0x40 put the
    // second section at 0x08000130 and end at 0x08000170.
    s.loadAddress = s.runAddress = address;
    address += s.keptSize;
  }
  Section& data = sections_[dataIndex_];
  // Initialised data is stored in flash but used in RAM, so only its run address changes.
  if (!data.skip) data.runAddress = ramBase;
  for (const Section& s : sections_) {
    if (s.skip) continue;
    // The load range covers the stored bytes, the run range the full virtual size, because a zero
    // tail has an address only at run time.
    loadMap_->AddRange(s.header.virtualAddress, s.keptSize, s.loadAddress);
    runMap_->AddRange(s.header.virtualAddress, s.header.virtualSize, s.runAddress);
  }
  const PeDirectory& iat = pe_.directories[kDirImportAddressTable];
  thunkAddress_ = thunkAddress;
  // The import address table has its own place at the thunk address, apart from the section that
  // contains it, so both maps get a range for it.
  if (iat.size != 0) {
    loadMap_->AddRange(iat.address, iat.size, thunkAddress);
    runMap_->AddRange(iat.address, iat.size, thunkAddress);
  }

  uint32_t importLowest = 0, importLength = 0;
  // Has to happen before Relocate overwrites the descriptor fields with load addresses.
  if (hasImportDir_) ComputeImportArea(&importLowest, &importLength);

  // The records end on a 16-byte boundary. With sections ending at 0x08000170, the end is
  // 0x080001E0, the header lies at 0x08000198 and the info block at 0x08000174.
  uint32_t end = (address + 108 + 15) & ~15u;
  header_ = ImageModuleHeader{};
  uint32_t* h = header_.w;
  h[ImageModuleHeader::kPlacement] = placementWord;
  h[ImageModuleHeader::kDataRunAddress] = ramBase;
  // This is the size in RAM; kDataLoadLength below is the size stored in flash, without the
  // trimmed zeros.
  h[ImageModuleHeader::kDataSize] = data.header.virtualSize;
  h[ImageModuleHeader::kFlashBase] = flashBase;
  h[ImageModuleHeader::kDataLoadAddress] = data.loadAddress;
  h[ImageModuleHeader::kDataLoadLength] = data.keptSize;
  h[ImageModuleHeader::kHardwareId] = kAllOnes;
  h[ImageModuleHeader::kImportDirOffset] = hasImportDir_ ? importDirPos_ - importLowest : 0;
  // The address words are looked up in the load map, which is why they are set only after all
  // ranges have been added.
  h[ImageModuleHeader::kExportDirAddress] = loadMap_->Apply(pe_.directories[kDirExport].address);
  h[ImageModuleHeader::kExportDirSize] = pe_.directories[kDirExport].size;
  // importLowest is a view position, not an image offset, so it goes through the view-load map.
  h[ImageModuleHeader::kImportAreaAddress] = hasImportDir_ ? viewLoadMap_->Apply(importLowest) : kAllOnes;
  h[ImageModuleHeader::kImportAreaLength] = importLength;
  h[ImageModuleHeader::kThunkTableSize] = iat.size;
  h[ImageModuleHeader::kVersionAddress] = loadMap_->Apply(sections_[versionIndex_].header.virtualAddress);
  h[ImageModuleHeader::kOwnAddress] = end - 72;

  info_ = ImageInfoBlock{};
  uint32_t* b = info_.w;
  if (!dropRelocations_) {
    b[ImageInfoBlock::kRelocAddress] = sections_[relocIndex_].loadAddress;
    b[ImageInfoBlock::kRelocSize] = pe_.directories[kDirBaseReloc].size;
  }
  b[ImageInfoBlock::kVersionLS] = versionLS_;
  b[ImageInfoBlock::kVersionMS] = versionMS_;
  if (orodepIndex_ >= 0 && !sections_[orodepIndex_].skip) {
    // Unlike the relocation address above, this is an offset from the flash base.
    b[ImageInfoBlock::kDependencyOffset] = sections_[orodepIndex_].loadAddress - flashBase;
    b[ImageInfoBlock::kDependencySize] = sections_[orodepIndex_].keptSize;
  }
  b[ImageInfoBlock::kBlockLength] = 36;
  b[ImageInfoBlock::kOwnAddress] = end - 108;

  // Needs the filled maps and the flash base in header_. placed_ is set after it, because from
  // then on the view holds device addresses.
  Relocate();
  placed_ = true;
  return true;
}

// Patches the view in four passes. Tables are located by the image offsets in their parent fields,
// so each field is read before it is overwritten. The first pass must precede the fourth, which
// replaces the pages and entries the first one reads. A second run would map addresses that are
// already mapped; Place prevents that.
void PeModuleImage::Relocate() {
  const ByteView& v = file_->View();
  const uint32_t relocSize = pe_.directories[kDirBaseReloc].size;
  const uint64_t relocEnd = uint64_t{relocDirPos_} + relocSize;

  // 1. Base relocations: every 32-bit address word gets its run address.
  for (uint64_t block = relocDirPos_; block < relocEnd;) {
    uint32_t page, size;
    // A block size of zero would never advance, so it ends the walk.
    if (!v.Get32(block, &page) || !v.Get32(block + 4, &size) || size == 0) break;
    for (uint64_t e = block + 8; e + 2 <= block + size; e += 2) {
      uint16_t entry;
      // A zero entry is padding and ends the block.
      if (!v.Get16(e, &entry) || entry == 0) break;
      // Type 3 marks a full 32-bit address; other types are left alone.
      if ((entry >> 12) != 3) continue;
      uint64_t at = viewMap_->Apply(page + (entry & 0xFFFu));
      uint32_t word;
      // With page 0x2000, entry 0x3014 patches offset 0x2014. If the word there is 0x10002014, the
      // image base 0x10000000 and the section at 0x2000 runs at 0x08000130, it becomes 0x08000144.
      if (v.Get32(at, &word)) v.Put32(at, targetMap_->Apply(word));
    }
    block += size;
  }

  // 2. Export directory: the name and the tables get load addresses, the
  // exported functions and data their run addresses.
  const uint64_t ex = exportDirPos_;
  // Counts and table offsets are kept in locals, because the tables are still walked by image
  // offset before their fields change.
  uint32_t functionCount = v.U32Or(ex + 20, 0), nameCount = v.U32Or(ex + 24, 0);
  uint32_t functions = v.U32Or(ex + 28, 0), names = v.U32Or(ex + 32, 0), ordinals = v.U32Or(ex + 36, 0);
  uint32_t nameField;
  if (v.Get32(ex + 12, &nameField)) v.Put32(ex + 12, loadMap_->Apply(nameField));
  uint64_t ft = viewMap_->Apply(functions);
  for (uint32_t i = 0; i < functionCount; ++i) {
    uint32_t value;
    if (!v.Get32(ft + 4ull * i, &value)) break;
    v.Put32(ft + 4ull * i, runMap_->Apply(value));
  }
  uint64_t nt = viewMap_->Apply(names);
  for (uint32_t i = 0; i < nameCount; ++i) {
    uint32_t value;
    if (!v.Get32(nt + 4ull * i, &value)) break;
    v.Put32(nt + 4ull * i, loadMap_->Apply(value));
  }
  // Only the ordinal table's address changes; its entries are indexes, not addresses.
  if (v.Contains(ex + 28, 12)) {
    v.Put32(ex + 28, loadMap_->Apply(functions));
    v.Put32(ex + 32, loadMap_->Apply(names));
    v.Put32(ex + 36, loadMap_->Apply(ordinals));
  }

  // 3. Import descriptors: hint/name entries and the three table addresses
  // become load addresses; the import address table's is the thunk address.
  if (hasImportDir_) {
    for (uint64_t d = importDirPos_;; d += 20) {
      uint32_t hintNames, name, thunks;
      if (!v.Get32(d, &hintNames) || !v.Get32(d + 12, &name) || !v.Get32(d + 16, &thunks) || name == 0) break;
      uint64_t hnt = viewMap_->Apply(hintNames);
      uint32_t first;
      if (hintNames != 0 && v.Get32(hnt, &first) && first != 0) {
        for (uint64_t i = 0;; ++i) {
          uint32_t entry;
          if (!v.Get32(hnt + 4 * i, &entry) || entry == 0) break;
          // Ordinal imports hold a number rather than an offset and stay as they are.
          if (!(entry & 0x80000000u)) v.Put32(hnt + 4 * i, loadMap_->Apply(entry));
        }
      }
      v.Put32(d, loadMap_->Apply(hintNames));
      v.Put32(d + 16, loadMap_->Apply(thunks));
      v.Put32(d + 12, loadMap_->Apply(name));
    }
  }

  // 4. The relocation data itself, rewritten for the device: pages become
  // flash offsets, entries offsets from the block's first location.
  const uint32_t flashBase = header_.w[ImageModuleHeader::kFlashBase];
  for (uint64_t block = relocDirPos_; block < relocEnd;) {
    uint32_t page, size;
    if (!v.Get32(block, &page) || !v.Get32(block + 4, &size) || size == 0) break;
    uint16_t firstEntry;
    // A block needs 10 bytes to have an entry at all: 8 for its header and 2 for the first entry.
    if (size >= 10 && v.Get16(block + 8, &firstEntry) && firstEntry != 0) {
      uint32_t firstLoad = loadMap_->Apply(page + (firstEntry & 0xFFFu));
      v.Put32(block, firstLoad - flashBase);
      for (uint64_t e = block + 8; e + 2 <= block + size; e += 2) {
        uint16_t entry;
        if (!v.Get16(e, &entry) || entry == 0) break;
        if ((entry >> 12) != 3) continue;
        uint32_t load = loadMap_->Apply(page + (entry & 0xFFFu));
        // Suppose page 0x2000 loads at flash offset 0x130 and has entries 0x3014 and 0x3020. The
        // page field becomes 0x144, the entries 0x3000 and 0x300C. Block sizes stay the same, so
        // the walk still works.
        uint16_t rewritten = static_cast<uint16_t>(0x3000u + ((load - firstLoad) & 0xFFFu));
        v.Data()[e] = static_cast<uint8_t>(rewritten);
        v.Data()[e + 1] = static_cast<uint8_t>(rewritten >> 8);
      }
    }
    block += size;
  }
}

// Sends the patched view, so Place must have run. The CRC is built in flash order alongside the
// writes: sections, gap, info block, then the header.
bool PeModuleImage::Write(DeviceWriter* writer, ProgressSink* progress) {
  if (!valid_ || !placed_ || writer == nullptr) return false;
  const ByteView& v = file_->View();
  const uint32_t thunkSize = ThunkSize();
  ProgressAdapter adapter(progress, thunkSize + flashSize_);
  CrcAccumulator crc;
  std::vector<uint8_t> padded;

  // Bytes [pos, pos + length) of the view; the rounding of a kept size may
  // reach past the end of the file, where the image holds zeros.
  auto bytesAt = [&](uint64_t pos, uint32_t length) -> const uint8_t* {
    if (v.Contains(pos, length)) return v.Data() + pos;
    // The buffer is shared, so a returned pointer may become invalid with the next padded request;
    // each is used up before that.
    padded.resize(length);
    v.CopyOut(pos, length, padded.data());
    return padded.data();
  };

  for (const Section& s : sections_) {
    if (s.skip || s.keptSize == 0) continue;
    const uint8_t* bytes = bytesAt(s.header.rawPointer, s.keptSize);
    crc.Update(bytes, s.keptSize);
    if (!writer->Write(s.loadAddress, s.keptSize, bytes, &adapter)) return false;
    adapter.Completed(s.keptSize);
  }

  // Kept sizes are multiples of 16 and the records take 108 bytes, so with a base aligned to 16
  // rounding leaves 4 bytes before the info block. No write covers them, and the CRC counts them
  // as all ones, like erased flash.
  static const uint8_t kGap[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t block[ImageInfoBlock::kSize], header[ImageModuleHeader::kSize];
  crc.Update(kGap, 4);
  info_.Store(block);
  crc.Update(block, sizeof block);
  // The header's CRC covers everything before the header and has to be set before the header is
  // stored; writtenCrc_ then includes the header as well.
  header_.w[ImageModuleHeader::kImageCrc] = crc.Value();
  header_.Store(header);
  crc.Update(header, sizeof header);
  writtenCrc_ = crc.Value();
  writtenBase_ = header_.w[ImageModuleHeader::kFlashBase];
  writtenLength_ = header_.w[ImageModuleHeader::kOwnAddress] - writtenBase_ + 72;
  written_ = true;

  if (thunkSize != 0) {
    const uint8_t* table = bytesAt(viewMap_->Apply(pe_.directories[kDirImportAddressTable].address), thunkSize);
    if (!writer->Write(thunkAddress_, thunkSize, table, &adapter)) return false;
    adapter.Completed(thunkSize);
  }
  // The records go last, so a failed section or thunk write returns before a header reaches the
  // device.
  if (!writer->Write(info_.w[ImageInfoBlock::kOwnAddress], sizeof block, block, &adapter)) return false;
  adapter.Completed(sizeof block);
  if (!writer->Write(header_.w[ImageModuleHeader::kOwnAddress], sizeof header, header, &adapter)) return false;
  adapter.Completed(sizeof header);
  // The total includes the 4 gap bytes that are never written, so the completed count stays below
  // it and the end is reported explicitly.
  if (progress) progress->Percent(100);
  return true;
}

// The map leads from load addresses back to the view. It has ranges only after Place, which also
// puts load addresses into the export tables.
void PeModuleImage::RegisterExports(ApiDatabase* database) {
  if (!valid_ || database == nullptr) return;
  database->RegisterExports(GetName(), file_->View(), exportDirPos_, *inverseViewLoadMap_);
}

// Having no database or no import directory counts as success, since there is nothing to bind.
bool PeModuleImage::BindImports(ApiDatabase* database) {
  if (!valid_) return false;
  if (database == nullptr || !hasImportDir_) return true;
  return database->BindImports(GetName(), file_->View(), importDirPos_, *inverseViewLoadMap_);
}

bool PeModuleImage::DumpSymbols(const char* fileName, const char* moduleName) {
  if (!valid_) return false;
  SymbolReader reader(file_->View(), runMap_.get());
  // A module without symbols succeeds without creating a dump.
  if (!reader.HasSymbols()) return true;
  std::unique_ptr<SymbolTable> table = reader.ReadSymbols();
  if (!table) return false;
  return CreateSymbolDump(fileName, table.get(), moduleName);
}

void PeModuleImage::CollectDependencies(DependencyDatabase* database) {
  if (!valid_ || database == nullptr) return;
  bool hasSection = orodepIndex_ >= 0;
  uint32_t pos = hasSection ? sections_[orodepIndex_].header.rawPointer : 0;
  uint32_t size = hasSection ? sections_[orodepIndex_].keptSize : 0;
  // Before Place the records hold image addresses, which recordMap_ resolves; afterwards they hold
  // device addresses and need the inverse of the load map.
  const AddressMap& records = placed_ ? static_cast<const AddressMap&>(*inverseViewLoadMap_) : *recordMap_;
  database->Collect(GetName(), file_->View(), hasSection, pos, size, records, hasImportDir_, importDirPos_,
                    *inverseViewLoadMap_);
}

}  // namespace modsizer
