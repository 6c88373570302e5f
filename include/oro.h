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
#include "oro_radio.h"
#include "oro_lcd.h"
#include "oro_power.h"
#include "oro_radio.h"
#include "oro_serial.h"
#include "oro_sys.h"
#include "oro_types.h"

#endif
