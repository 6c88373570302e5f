// Dependency records of the ".orodep" section and the dependency database
// that collects them per module, with the records it makes itself for plain
// DLL imports and for the module's own API.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "address_map.h"
#include "byte_view.h"

namespace modsizer {

// One DependencyRecord, read out of the section (or made by the database).
struct DependencyRecord {
  uint32_t ownAddress = 0;
  uint8_t length = 0;
  uint8_t flags = 0;  // bit 0: import record
  // Import: required major, minor. Export: major, minor, build, revision,
  // minimum compatible major, minimum compatible minor.
  uint16_t version[6] = {};
  std::string name;

  bool IsImport() const { return (flags & 1) != 0; }
  // A version pair combined as major x 256 + minor, in 16 bits: shown as its
  // high and low byte.
  uint16_t Pair(int first) const { return static_cast<uint16_t>(version[first] * 256 + version[first + 1]); }
};

class DependencyEntry {
public:
  DependencyEntry(std::unique_ptr<DependencyRecord> record, bool owned)
      : record_(std::move(record)), owned_(owned) {}
  const DependencyRecord& Record() const { return *record_; }
  // Set when the database made the record itself rather than reading it from
  // the module's section.
  bool Owned() const { return owned_; }

private:
  std::unique_ptr<DependencyRecord> record_;
  bool owned_;
};

class DependencyModule {
public:
  explicit DependencyModule(std::string name) : name_(std::move(name)) {}
  const std::string& Name() const { return name_; }
  // Newest first.
  const std::deque<std::unique_ptr<DependencyEntry>>& Exports() const { return exports_; }
  const std::deque<std::unique_ptr<DependencyEntry>>& Imports() const { return imports_; }

private:
  friend class DependencyDatabase;
  std::string name_;
  std::deque<std::unique_ptr<DependencyEntry>> exports_;
  std::deque<std::unique_ptr<DependencyEntry>> imports_;
};

class DependencyDatabase {
public:
  virtual ~DependencyDatabase() = default;
  // The entry whose name matches without regard to case, or a new one at
  // the head of the list.
  DependencyModule* FindOrAddModule(const std::string& name);
  // False (and nothing added) for an export whose name the module already
  // has, compared without regard to case.
  bool AddRecord(DependencyModule* module, std::unique_ptr<DependencyRecord> record, bool owned);
  const std::deque<std::unique_ptr<DependencyModule>>& Modules() const { return modules_; }

  // Collects one module's dependencies: its self record (unless the name ends
  // in ".EXE"), a record per plain DLL import and the records found in its
  // section [sectionPos, sectionPos + sectionSize) of the view. A word at p
  // that recordTranslation turns into p starts a record. importDirectoryPos
  // is the view position of the import descriptors (none when absent); their
  // name addresses go through importNameTranslation.
  void Collect(const std::string& moduleName, const ByteView& view, bool hasSection, uint32_t sectionPos,
               uint32_t sectionSize, const AddressMap& recordTranslation, bool hasImports,
               uint32_t importDirectoryPos, const AddressMap& importNameTranslation);

private:
  std::deque<std::unique_ptr<DependencyModule>> modules_;
};

// Reads the record at pos whose bytes must lie inside [pos, end): false when
// its length is too short for its kind, runs past end or its name has no zero
// inside the record.
bool ReadDependencyRecord(const ByteView& view, uint32_t pos, uint64_t end, DependencyRecord* out);

}  // namespace modsizer
