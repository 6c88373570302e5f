/* The device API of the ORO devices. Applications include this one header
 * and link against DEVAPI.EXE. */
#ifndef ORO_H
#define ORO_H

#include "oro_alert.h"
#include "oro_clib.h"
#include "oro_clock.h"
#include "oro_codes.h"
#include "oro_db.h"
#include "oro_keypad.h"
#include "oro_lcd.h"
#include "oro_power.h"
/* The radio: the DataTAC family, or the Mobitex family's forms when the
 * application is for the Mobitex network (it defines ORO_MOBITEX); the
 * Mobitex-only calls either way. */
#include "oro_radio_mobitex.h"
#ifndef ORO_MOBITEX
#include "oro_radio.h"
#endif
#include "oro_serial.h"
#include "oro_sys.h"
#include "oro_types.h"

#endif
