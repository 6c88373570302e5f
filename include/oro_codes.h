/* Constants that two subsystems of the device, or the device and a PC-side
 * peer, share. One section per family. */
#ifndef ORO_CODES_H
#define ORO_CODES_H

/* Battery: the items of the device setup request that the simulated
 * battery answers (OroPagerSetup code 4 and the codes no other service
 * takes). */
#define ORO_SETUP_BATTERY_CHARGE_MA 0xBA770001u /* charge current: 500 */
#define ORO_SETUP_BATTERY_LOAD_MA 0xBA770002u   /* load current: 500 */
#define ORO_SETUP_BATTERY_MV 0xBA770003u        /* pack voltage: 4100 */
#define ORO_SETUP_BATTERY_PRESENT 0xBA770004u   /* a battery is fitted: 1 */

/* Diagnostic screens: a typed word packs the last four characters typed,
 * the newest in the low byte. The engineering code opens the engineering
 * pages of the device and radio status screens. */
#define ORO_TYPED_WORD(a, b, c, d) \
    (((unsigned)(unsigned char)(a) << 24) | ((unsigned)(unsigned char)(b) << 16) | \
     ((unsigned)(unsigned char)(c) << 8) | (unsigned)(unsigned char)(d))
#define ORO_ENGINEERING_CODE ORO_TYPED_WORD('$', '5', '?', '!')

#endif
