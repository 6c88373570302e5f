/* Test module built twice, against pagerk3.exe and against pagerk2.exe: it
 * reaches the OS build through the forwarding library with plain exports, a
 * trace export and the C support the OS build exports, and uses the
 * library's own C-support items. */
#include <stddef.h>

#include "oro.h"

/* The device's C support, declared here: the host's <ctype.h> would test
 * classes over the host's own table without calling anything. */
int isalnum(int c);
int isalpha(int c);
int iscntrl(int c);
int isdigit(int c);
int isgraph(int c);
int islower(int c);
int isprint(int c);
int ispunct(int c);
int isspace(int c);
int isupper(int c);
int isxdigit(int c);
int tolower(int c);
int toupper(int c);
int _isctype(int c, int mask);
extern const unsigned short* _pctype;
void* memmove(void* d, const void* s, size_t n);

/* A code the trace decoder shows as "trace ABC:51". */
#define KAPP_TRACE ((0xABCu << 20) | (51u << 8) | 4u)

/* FNV-1a over the answers for -1 and every code 0-255. */
static unsigned Answers(int (*fn)(int)) {
    unsigned h = 2166136261u;
    for (int c = -1; c <= 255; ++c) {
        unsigned v = (unsigned)fn(c);
        for (int i = 0; i < 4; ++i) {
            h ^= (v >> (8 * i)) & 0xFFu;
            h *= 16777619u;
        }
    }
    return h;
}

static const struct {
    const char* name;
    int (*fn)(int);
} kClasses[] = {
    {"isalnum", isalnum},   {"isalpha", isalpha}, {"iscntrl", iscntrl}, {"isdigit", isdigit}, {"isgraph", isgraph},
    {"islower", islower},   {"isprint", isprint}, {"ispunct", ispunct}, {"isspace", isspace}, {"isupper", isupper},
    {"isxdigit", isxdigit}, {"tolower", tolower}, {"toupper", toupper},
};

static void Main(void) {
    OroDebugPrintf("kapp starts, task %d", OroGetCurrentTaskID());
    PrintFun(KAPP_TRACE);
    for (size_t i = 0; i < sizeof kClasses / sizeof kClasses[0]; ++i)
        OroDebugPrintf("answers %s %08x", kClasses[i].name, Answers(kClasses[i].fn));
    char text[] = "abcdef";
    memmove(text + 1, text, 4);
    /* (a debug line holds 39 characters) */
    OroDebugPrintf("own memmove %s", text);
    OroDebugPrintf("own _isctype %x, _pctype %x", _isctype(0xE9, 0x02), _pctype[0xE9]);
    OroDebugPrintf("kapp done");
    for (;;) {
        AppMessage m;
        OroGetMessage(&m);
    }
}

static const OroTaskInfo kInfo = {16384};
ORO_DEFINE_HEADER(Main, "Kapp", &kInfo);
