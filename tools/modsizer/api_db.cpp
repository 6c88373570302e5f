/*
 * Collects the exports of modules and writes their addresses into the import tables of other
 * modules. RegisterExports reads a module's export directory into its list, and BindImports later
 * looks up each import there by name or ordinal, so exporters have to be registered before their
 * importers are bound. An address of 0 means "not found" throughout. Both walk tables inside a
 * ByteView, turning the addresses stored there into view positions with the translation passed in.
 */
#include "api_db.h"

#include <cstdio>

namespace modsizer {

ApiModule* ApiDatabase::FindModule(const std::string& name, bool* isExe) {
  bool exe = EndsWithNoCase(name, ".EXE");
  if (isExe) *isExe = exe;
  for (auto& m : modules_) {
    // Names ending in .EXE all share one entry, whatever comes before the ending; other names must
    // match exactly, including case.
    if (exe ? EndsWithNoCase(m->Name(), ".EXE") : m->Name() == name) return m.get();
  }
  return nullptr;
}

ApiExportList& ApiDatabase::ExportListFor(const std::string& name) {
  if (ApiModule* m = FindModule(name)) return m->Exports();
  modules_.push_front(std::make_unique<ApiModule>(name));
  return modules_.front()->Exports();
}

void ApiDatabase::AddExport(ApiExportList& list, const std::string* name, uint16_t ordinal, uint32_t address) {
  ApiExport e;
  e.hasName = name != nullptr;
  if (name) e.name = *name;
  e.ordinal = ordinal;
  e.address = address;
  // New exports go to the front and lookups stop at the first match, so the latest of several
  // equal names or ordinals wins.
  list.push_front(std::move(e));
}

uint32_t ApiDatabase::FindByName(const ApiExportList& list, const std::string& name) {
  for (const ApiExport& e : list) {
    if (e.hasName && e.name == name) return e.address;
  }
  return 0;
}

uint32_t ApiDatabase::FindByOrdinal(const ApiExportList& list, uint16_t ordinal) {
  for (const ApiExport& e : list) {
    if (e.ordinal == ordinal) return e.address;
  }
  return 0;
}

uint32_t ApiDatabase::ResolveByName(const std::string& module, const std::string& function,
                                    const std::string& importer) {
  bool exe = false;
  ApiModule* m = FindModule(module, &exe);
  uint32_t address = m ? FindByName(m->Exports(), function) : 0;
  // The fallback applies only to a known .EXE module. Its address is not 0, so BindImports counts
  // such an import as resolved.
  if (address == 0 && m && mapToFailure && exe) {
    address = FindByName(m->Exports(), "OroCatastrophicAPIFailure");
    if (address != 0 && reportMapping) {
      std::printf("\nMapping import %s:%s\nfrom %s to %s:OroCatastrophicAPIFailure\n", module.c_str(),
                  function.c_str(), importer.c_str(), module.c_str());
    }
  }
  if (address == 0 && reportUnresolved) {
    std::printf("\nUnresolved import %s:%s from %s\n", module.c_str(), function.c_str(), importer.c_str());
  }
  return address;
}

uint32_t ApiDatabase::ResolveByOrdinal(const std::string& module, uint16_t ordinal, const std::string& importer) {
  (void)importer;
  ApiModule* m = FindModule(module);
  uint32_t address = m ? FindByOrdinal(m->Exports(), ordinal) : 0;
  if (address == 0 && reportUnresolved) std::printf("\nUnresolved import %s:%d", module.c_str(), ordinal);
  return address;
}

void ApiDatabase::RegisterExports(const std::string& module, const ByteView& v, uint32_t dir,
                                  const AddressMap& translation) {
  ApiExportList& list = ExportListFor(module);
  uint32_t base = v.U32Or(uint64_t{dir} + 16, 0);
  uint32_t functionCount = v.U32Or(uint64_t{dir} + 20, 0);
  uint32_t nameCount = v.U32Or(uint64_t{dir} + 24, 0);
  uint64_t functions = translation.Apply(v.U32Or(uint64_t{dir} + 28, 0));
  uint64_t names = translation.Apply(v.U32Or(uint64_t{dir} + 32, 0));
  uint64_t ordinals = translation.Apply(v.U32Or(uint64_t{dir} + 36, 0));
  // Every table read is checked; a count that runs past the view stops there.
  for (uint32_t i = 0; i < nameCount; ++i) {
    // k is an index into the function table, not yet the ordinal: with base 5, k = 2 reads the
    // third address and is stored as ordinal 7.
    uint16_t k;
    uint32_t namePtr, address;
    if (!v.Get16(ordinals + 2ull * i, &k) || !v.Get32(names + 4ull * i, &namePtr)) break;
    if (!v.Get32(functions + 4ull * k, &address)) continue;
    std::string name;
    if (!v.GetCString(translation.Apply(namePtr), &name)) continue;
    AddExport(list, &name, static_cast<uint16_t>(k + base), address);
  }
  // Every function is added again without a name, so that exports having only an ordinal can be
  // found too; FindByName passes over these entries.
  for (uint32_t i = 0; i < functionCount; ++i) {
    uint32_t address;
    if (!v.Get32(functions + 4ull * i, &address)) break;
    AddExport(list, nullptr, static_cast<uint16_t>(i + base), address);
  }
}

bool ApiDatabase::BindImports(const std::string& importer, const ByteView& v, uint32_t dir,
                              const AddressMap& translation) {
  bool all = true;
  // Descriptors are 20 bytes apart, and one with a zero name field ends the table.
  for (uint64_t d = dir;; d += 20) {
    uint32_t hintNames, nameField, thunks;
    if (!v.Get32(d, &hintNames) || !v.Get32(d + 12, &nameField) || !v.Get32(d + 16, &thunks)) break;
    if (nameField == 0) break;
    uint64_t hnt = translation.Apply(hintNames);
    uint64_t iat = translation.Apply(thunks);
    std::string module;
    if (!v.GetCString(translation.Apply(nameField), &module)) {
      all = false;
      continue;
    }
    uint32_t first;
    if (!v.Get32(hnt, &first) || first == 0) continue;
    for (uint64_t i = 0;; ++i) {
      uint32_t entry;
      if (!v.Get32(hnt + 4 * i, &entry) || entry == 0) break;
      uint32_t address = 0;
      // The top bit marks an import by ordinal, held in the low 16 bits: 0x80000007 asks for
      // ordinal 7. Otherwise the entry is the address of a 16-bit hint followed by the name, hence
      // the 2 bytes skipped.
      if (entry & 0x80000000u) {
        address = ResolveByOrdinal(module, static_cast<uint16_t>(entry), importer);
      } else {
        std::string function;
        if (v.GetCString(uint64_t{translation.Apply(entry)} + 2, &function))
          address = ResolveByName(module, function, importer);
      }
      if (address == 0) all = false;
      // An unresolved import still has 0 written to its slot, and binding goes on, so that one
      // pass handles the remaining imports as well.
      if (!v.Put32(iat + 4 * i, address)) all = false;
    }
  }
  return all;
}

}  // namespace modsizer
