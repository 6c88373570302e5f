// The hidden DataTAC radio status screens, opened by task 0 for the
// service chord R; they run in the calling task until the user leaves.
#pragma once

void RadioShowStatusScreens();
void RadioStatusScreensReset();
