/*
 * Gathers one module's API dependencies from two sources: records made here from the module name
 * and its import descriptors, and records found by scanning a section of the file. Collect drives
 * the work, ReadDependencyRecord checks and decodes each candidate, and AddRecord files the result
 * as an import or an export. Collect makes its own records before it scans, and AddRecord inserts
 * at the front, so section records stand ahead of them. Readers of the lists depend on that order.
 */
#include "dependency_db.h"

namespace modsizer {

DependencyModule* DependencyDatabase::FindOrAddModule(const std::string& name) {
  for (auto& m : modules_) {
    if (EqualNoCase(m->name_, name)) return m.get();
  }
  modules_.push_front(std::make_unique<DependencyModule>(name));
  return modules_.front().get();
}

bool DependencyDatabase::AddRecord(DependencyModule* module, std::unique_ptr<DependencyRecord> record, bool owned) {
  // Imports are not checked for duplicates, so a DLL may be listed once from its descriptor and
  // again from the section.
  if (record->IsImport()) {
    module->imports_.push_front(std::make_unique<DependencyEntry>(std::move(record), owned));
    return true;
  }
  for (auto& e : module->exports_) {
    if (EqualNoCase(e->Record().name, record->name)) return false;
  }
  module->exports_.push_front(std::make_unique<DependencyEntry>(std::move(record), owned));
  return true;
}

bool ReadDependencyRecord(const ByteView& v, uint32_t pos, uint64_t end, DependencyRecord* r) {
  if (!v.Get32(pos, &r->ownAddress) || !v.Get8(uint64_t{pos} + 4, &r->length) || !v.Get8(uint64_t{pos} + 5, &r->flags))
    return false;
  // Four bytes of address, one of length and one of flags come first, then 2 or 6 version words: 6
  // + 4 = 10 or 6 + 12 = 18.
  uint32_t header = r->IsImport() ? 10 : 18;
  // The extra byte leaves room for the name's zero. The Contains check also covers the unchecked
  // Get16 calls and the raw name pointer below.
  if (r->length < header + 1 || uint64_t{pos} + r->length > end || !v.Contains(pos, r->length)) return false;
  int words = r->IsImport() ? 2 : 6;
  for (int i = 0; i < words; ++i) v.Get16(uint64_t{pos} + 6 + 2 * i, &r->version[i]);
  // The name must end inside the record.
  const char* text = reinterpret_cast<const char*>(v.Data() + pos + header);
  size_t room = r->length - header;
  size_t n = 0;
  while (n < room && text[n] != 0) ++n;
  if (n == room) return false;
  r->name.assign(text, n);
  return true;
}

void DependencyDatabase::Collect(const std::string& moduleName, const ByteView& v, bool hasSection,
                                 uint32_t sectionPos, uint32_t sectionSize, const AddressMap& recordTranslation,
                                 bool hasImports, uint32_t importDirectoryPos,
                                 const AddressMap& importNameTranslation) {
  DependencyModule* module = FindOrAddModule(moduleName);

  if (!EndsWithNoCase(moduleName, ".EXE")) {
    auto self = std::make_unique<DependencyRecord>();
    // 18 header bytes plus the name and its zero: "A.DLL" gives 5 + 19 = 24.
    self->length = static_cast<uint8_t>(moduleName.size() + 19);
    self->name = moduleName;
    AddRecord(module, std::move(self), true);
  }

  if (hasImports) {
    // Descriptors are 20 bytes long with the name address at offset 12. A zero name field or the
    // end of the view stops the loop, while an unreadable name skips just that descriptor.
    for (uint64_t d = importDirectoryPos;; d += 20) {
      uint32_t nameField;
      if (!v.Get32(d + 12, &nameField) || nameField == 0) break;
      std::string name;
      if (!v.GetCString(importNameTranslation.Apply(nameField), &name)) continue;
      if (EndsWithNoCase(name, ".EXE")) continue;
      auto rec = std::make_unique<DependencyRecord>();
      rec->flags = 1;
      rec->length = static_cast<uint8_t>(name.size() + 11);
      rec->name = name;
      AddRecord(module, std::move(rec), true);
    }
  }

  if (hasSection && sectionSize != 0) {
    uint64_t end = uint64_t{sectionPos} + sectionSize;
    if (end > v.Size()) end = v.Size();
    for (uint64_t p = sectionPos; p + 3 < end;) {
      uint32_t word = 0;
      v.Get32(p, &word);
      DependencyRecord rec;
      // A record whose length byte is 0, that runs past the section or whose
      // name has no end is no record: the scan goes on byte by byte.
      if (recordTranslation.Apply(word) == p && ReadDependencyRecord(v, static_cast<uint32_t>(p), end, &rec)) {
        uint8_t len = rec.length;
        AddRecord(module, std::make_unique<DependencyRecord>(std::move(rec)), false);
        // An accepted record is at least 11 bytes long, so the scan moves on, even when AddRecord
        // turned it down as a duplicate.
        p += len;
      } else {
        p += 1;
      }
    }
  }
}

}  // namespace modsizer
