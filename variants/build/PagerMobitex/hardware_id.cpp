// Hardware-ID record of the PagerMobitex build.
#include "variants/hardware_id_record.h"

namespace {
ORO_HARDWARE_ID(1, 1, "ORO Lumora Pager for Mobitex (Intel)");
}  // namespace
