// The API export database: the exports that placed images register (name,
// ordinal, device address) and the binding of the next image's imports to
// them.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "address_map.h"
#include "byte_view.h"

namespace modsizer {

struct ApiExport {
  bool hasName = false;  // false for the entries added by ordinal only
  std::string name;
  uint16_t ordinal = 0;
  uint32_t address = 0;
};

using ApiExportList = std::deque<ApiExport>;  // newest first

class ApiModule {
public:
  explicit ApiModule(std::string name) : name_(std::move(name)) {}
  const std::string& Name() const { return name_; }
  ApiExportList& Exports() { return exports_; }

private:
  std::string name_;
  ApiExportList exports_;
};

class ApiDatabase {
public:
  ApiDatabase() = default;
  virtual ~ApiDatabase() = default;

  bool reportUnresolved = false;
  bool mapToFailure = false;
  bool reportMapping = false;

  // An ".EXE" name finds the first module whose own name ends in ".EXE";
  // any other name the first module of exactly that name (case counts).
  ApiModule* FindModule(const std::string& name, bool* isExe = nullptr);
  // The export list of the module found as above, or of a new module entry.
  ApiExportList& ExportListFor(const std::string& name);

  static void AddExport(ApiExportList& list, const std::string* name, uint16_t ordinal, uint32_t address);
  static uint32_t FindByName(const ApiExportList& list, const std::string& name);
  static uint32_t FindByOrdinal(const ApiExportList& list, uint16_t ordinal);

  uint32_t ResolveByName(const std::string& module, const std::string& function, const std::string& importer);
  uint32_t ResolveByOrdinal(const std::string& module, uint16_t ordinal, const std::string& importer);

  // Registers the export directory at view position exportDirPos, whose
  // stored addresses are device addresses that translation turns into view
  // positions.
  void RegisterExports(const std::string& module, const ByteView& view, uint32_t exportDirPos,
                       const AddressMap& translation);
  // Binds the imports of the descriptors at importDirPos, writing each
  // address found (or 0) into the import address table in the view. True
  // when every import was resolved.
  bool BindImports(const std::string& importer, const ByteView& view, uint32_t importDirPos,
                   const AddressMap& translation);

  const std::deque<std::unique_ptr<ApiModule>>& Modules() const { return modules_; }

private:
  std::deque<std::unique_ptr<ApiModule>> modules_;  // newest first
};

}  // namespace modsizer
