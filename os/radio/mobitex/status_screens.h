// The Mobitex radio status screens: the main screen "Mobitex2 Radio Status",
// its six sub-screens and the typed words. They run in the calling task
// (task 0) and return when the user leaves them.
#pragma once
#include <cstdint>

void MobitexStatusScreens();
// One typed character (the typed-word register of the screens).
void MobitexScreensTyped(uint32_t character);
void MobitexScreensReset();
