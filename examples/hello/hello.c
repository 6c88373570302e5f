/* The example application: it greets on the debugger output and on the
 * LCD, laid out for the LCD it runs on (the handheld's or the pager's), then
 * shows each message it takes, by the names the device API headers give
 * its device and event: keys, the trackwheel, the holster, the system. */
#include "oro.h"

/* A value with the name it has in the headers. */
typedef struct Named {
    uint32_t value;
    const char* name;
} Named;
#define NAMED(x) \
    { x, #x }

static const Named kDevices[] = {
    NAMED(DEVICE_SYSTEM), NAMED(DEVICE_KEYPAD), NAMED(DEVICE_CLOCK),   NAMED(DEVICE_TIMER),
    NAMED(DEVICE_SERIAL), NAMED(DEVICE_RADIO),  NAMED(DEVICE_HOLSTER),
};
static const Named kSystemEvents[] = {
    NAMED(SYS_EV_FOREGROUND), NAMED(SYS_EV_BACKGROUND),  NAMED(SYS_EV_DEVICE_OFF),     NAMED(SYS_EV_DEVICE_ON),
    NAMED(SYS_EV_LOW_MEMORY), NAMED(SYS_EV_CHILD_ENDED), NAMED(SYS_EV_FULL_POWER_OFF), NAMED(SYS_EV_STORAGE_MODE),
};
static const Named kKeyEvents[] = {
    NAMED(KEY_EV_DOWN),          NAMED(KEY_EV_HELD),    NAMED(KEY_EV_UP),        NAMED(KEY_EV_WHEEL_PRESS),
    NAMED(KEY_EV_WHEEL_RELEASE), NAMED(KEY_EV_ROLL_UP), NAMED(KEY_EV_ROLL_DOWN), NAMED(KEY_EV_MODIFIERS),
};
static const Named kHolsterEvents[] = {NAMED(HOLSTER_IN), NAMED(HOLSTER_OUT)};

#define COUNT(a) (sizeof(a) / sizeof((a)[0]))

static const char* NameOf(const Named* table, unsigned count, uint32_t value) {
    for (unsigned i = 0; i < count; ++i)
        if (table[i].value == value) return table[i].name;
    return 0;
}

static LcdConfig g_lcd;
static int g_message_row;

/* One line for a message: its event by name (or its device and number),
 * then for keys the character, for rolls the steps. */
static void Describe(const AppMessage* m, char* line, int size) {
    const char* event = 0;
    if (m->device == DEVICE_SYSTEM) event = NameOf(kSystemEvents, COUNT(kSystemEvents), m->event);
    if (m->device == DEVICE_KEYPAD) event = NameOf(kKeyEvents, COUNT(kKeyEvents), m->event);
    if (m->device == DEVICE_HOLSTER) event = NameOf(kHolsterEvents, COUNT(kHolsterEvents), m->event);
    if (!event) {
        const char* device = NameOf(kDevices, COUNT(kDevices), m->device);
        if (device) OroSprintf(line, size, "%s %x", device, (unsigned)m->event);
        else OroSprintf(line, size, "device %u %x", (unsigned)m->device, (unsigned)m->event);
        return;
    }
    if (m->device == DEVICE_KEYPAD && (m->event == KEY_EV_ROLL_UP || m->event == KEY_EV_ROLL_DOWN))
        OroSprintf(line, size, "%s %u", event, (unsigned)m->sub);
    else if (m->device == DEVICE_KEYPAD && m->sub > 32 && m->sub < 127)
        OroSprintf(line, size, "%s '%c'", event, (int)m->sub);
    else OroSprintf(line, size, "%s", event);
}

static void ShowMessage(const AppMessage* m) {
    char line[40];
    Describe(m, line, sizeof line);
    OroDebugPrintf("%s", line);
    LcdPutStringXY(2, g_message_row, line, -1, 0);
    LcdClearToEndOfLine(); /* what a longer line left */
    LcdForceRefresh();
}

static void HelloMain(void) {
    static const char kGreeting[] = "Hello from the device!";
    OroDebugPrintf("%s", kGreeting);
    LcdGetConfig(&g_lcd);
    const int w = g_lcd.width, h = g_lcd.height;
    LcdClearDisplay();
    /* The large font where the greeting fits, else the small one. */
    const int title_font = LcdGetStringWidth(kGreeting, LCD_FONT_10HIGH, -1) <= w ? LCD_FONT_10HIGH : LCD_FONT_8HIGH;
    LcdSetCurrentFont(title_font);
    LcdPutStringXY(-1, h / 16, kGreeting, -1, LCD_CENTRE);
    LcdSetCurrentFont(LCD_FONT_8HIGH);
    const int line = LcdGetFontHeight(LCD_FONT_8HIGH);
    const int top = h / 16 + LcdGetFontHeight(title_font) + 2;
    g_message_row = h - line;
    const int hint_row = g_message_row - line - 1;
    const int bottom = hint_row - 3;
    LcdDrawBox(LCD_MODE_SET, 10, top, w - 11, bottom);
    LcdDrawLine(LCD_MODE_SET, 10, top, w - 11, bottom);
    LcdDrawLine(LCD_MODE_SET, 10, bottom, w - 11, top);
    LcdPutStringXY(-1, hint_row, "Press a key or roll", -1, LCD_CENTRE);
    LcdForceRefresh();
    OroDebugPrintf("LCD %d x %d", w, h);
    for (;;) {
        AppMessage m;
        OroGetMessage(&m);
        ShowMessage(&m);
    }
}

static const OroTaskInfo kInfo = {8192};

ORO_DEFINE_HEADER(HelloMain, "Hello", &kInfo);
