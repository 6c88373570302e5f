// Hardware-ID record of the PagerDatatac build.
#include "variants/hardware_id_record.h"

namespace {
ORO_HARDWARE_ID(1, 2, "ORO Lumora Pager for DataTAC (Intel)");
}  // namespace
