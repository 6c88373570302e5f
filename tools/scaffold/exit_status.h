// The exit statuses of the scaffold program.
#pragma once

namespace scaffold {

inline constexpr int kExitMade = 0;
inline constexpr int kExitUsage = 1;      // a wrong option, project name or SDK folder
inline constexpr int kExitCancelled = 2;  // the confirmation declined, or the answers ended
inline constexpr int kExitExists = 3;     // the project folder exists and --force was not given
inline constexpr int kExitFailed = 4;     // the project could not be written

}  // namespace scaffold
