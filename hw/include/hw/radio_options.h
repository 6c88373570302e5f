// The /R options, parsed by the radio code of the build.
#pragma once

// 1 when the build's radio understood the argument (with its "/R"), else 0.
int SimParseRadioOption(const char* argument);
// Back to the defaults before a command line is parsed.
void SimResetRadioOptions();
