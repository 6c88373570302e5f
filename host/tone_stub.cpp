// Until the tone generator lands: no sound.
#include "host/tone_api.h"

void SimToneOpen() {}
void SimToneClose() {}
