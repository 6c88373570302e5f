/* The device API of the ORO devices. Applications include this one header
 * and link against DEVAPI.EXE. */
#ifndef ORO_H
#define ORO_H

#include "oro_db.h"
#include "oro_keypad.h"
#include "oro_lcd.h"
#include "oro_sys.h"
#include "oro_types.h"
/* The radio of the Mobitex builds (a Mobitex application defines ORO_MOBITEX). */
#ifdef ORO_MOBITEX
#include "oro_radio_mobitex.h"
#endif

#endif
