// Hardware-ID record of the HandheldMobitex build.
#include "variants/hardware_id_record.h"

namespace {
ORO_HARDWARE_ID(4, 1, "ORO Handheld for Mobitex (Intel)");
}  // namespace
