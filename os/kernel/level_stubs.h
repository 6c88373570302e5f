#pragma once

// A level body that receives kernel messages forever and traces each code.
[[noreturn]] void OsReceiveAndTraceLevel();
