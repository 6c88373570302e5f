// Reader of a PE file's version resource (the fixed file version of its
// RT_VERSION resource), standing in for the platform's version functions.
#pragma once

#include <cstdint>

#include "byte_view.h"
#include "pe_headers.h"

namespace modsizer {

struct FixedFileVersion {
  uint32_t fileVersionMS = 0;
  uint32_t fileVersionLS = 0;
};

// Finds the first RT_VERSION resource (first name, first language) and reads
// the VS_FIXEDFILEINFO of its VS_VERSIONINFO block. False when the file has
// no such resource or it is malformed.
bool ReadFileVersion(const ByteView& view, const PeHeaders& headers, FixedFileVersion* out);

}  // namespace modsizer
