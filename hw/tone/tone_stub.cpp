// Until the tone generator lands: no sound.
#include "hw/tone.h"

void SimToneOpen() {}
void SimToneClose() {}
