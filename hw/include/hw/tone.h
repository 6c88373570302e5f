// Tone output as the start and the end of a run use it.
#pragma once

void SimToneOpen();
void SimToneClose();
