// Hardware-ID record of the HandheldDatatac build.
#include "variants/hardware_id_record.h"

namespace {
ORO_HARDWARE_ID(4, 2, "ORO Handheld for DataTAC (Intel)");
}  // namespace
