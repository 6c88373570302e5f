// Test stand-in for the Carrow home-screen library, which comes with the
// device software and not with this system: what a program made by scaffold
// uses. The last two arguments of the registrations are values the home
// screen defines; scaffold's program passes 0 and 3.
#pragma once

#include "oro.h"

#ifdef __cplusplus
extern "C" {
#endif

// Brings the home screen to the front.
void CarrowShowCarrow(void);
// Puts the application, under its name and picture, on the home screen.
void CarrowRegisterApplication(const char* name, const BitmapDescriptor* picture, int first, int second);
// Puts a function on the home screen; choosing it starts the function as a
// thread with the stack size given.
void CarrowRegisterFunction(void (*function)(void), const BitmapDescriptor* picture, uint32_t stack_size, int first,
                            int second);

#ifdef __cplusplus
}
#endif
