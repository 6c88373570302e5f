/* A stand-in for Facet32, the user-interface library the locale module
 * registers with: it records every call, builds nothing, and can refuse
 * the n-th registration. Built as Facet32.so with Facet32's SONAME; a test
 * puts its folder on LD_LIBRARY_PATH.
 *
 * Environment, read at the first call: FACET32_REFUSE=n refuses the n-th
 * registration; FACET32_LOG=FILE appends one line per call to FILE:
 *   1060 NAME FIRST_FLAG SECOND_FLAG   constructor
 *   1078 NAME first=TEXT               string table, TEXT its entry 1
 *   1077 NAME entry0=null              list table, its entry 0 (null or set)
 *   1075 NAME -> RESULT                registration
 *   1061 NAME                          destructor
 * NAME is the locale's name, "?" for an object Facet32 did not construct;
 * texts are written as they are, in Latin-1. */
#ifndef FACET32_STANDIN_H
#define FACET32_STANDIN_H

#include <stddef.h>
#include <stdint.h>

#include "facet32.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Facet32Call {
    int ordinal;
    const Facet32Locale* locale; /* the object, found from its tables member for 1077 and 1078 */
    const char* name;            /* the locale's name; NULL for an object not constructed */
    int32_t first_flag, second_flag;
    const void* table; /* the table handed over (1077, 1078) */
    int32_t result;    /* 1075 */
} Facet32Call;

size_t Facet32StandInCallCount(void);
const Facet32Call* Facet32StandInCall(size_t index);
/* The number of calls of one ordinal so far. */
size_t Facet32StandInCountOf(int ordinal);
/* Forgets every call and refuses the n-th registration from now (0: none). */
void Facet32StandInReset(int refuse_registration);

#ifdef __cplusplus
}
#endif

#endif
