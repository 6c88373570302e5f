/*
 * Provides the title string for the simulator window on Mobitex.
 */
#include "host/window/window_model.h"

const char* const kWindowTitle = "ORO Handheld Simulator for Mobitex";
