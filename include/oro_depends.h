/* Dependency records: the versions of the API libraries an application
 * module needs (import records) and the API versions it offers (export
 * records). They lie in the module's ".orodep" section, each one an
 * exported object named _d followed by the module or API name it concerns
 * (_dFacet32). A record starts with a 32-bit word that holds the record's
 * own address, so that a reader finds the records by scanning the section
 * for such words whatever gaps the linker leaves between them.
 *
 * A shared object is linked at address 0 and a 32-bit field cannot be
 * relocated in it, so on this host the own address is the record's address
 * as linked: its offset from the module's load address. The build writes it
 * in after linking (oro_add_module runs orodep-stamp); it is not changed at
 * load, and nothing on the device reads it.
 *
 *   ORO_IMPORT_RECORD(Facet32, 2, 0);            needs Facet32 2.0
 *   ORO_EXPORT_RECORD(Notes, 1, 2, 0, 7, 1, 0);  offers Notes 1.2.0.7,
 *                                                compatible down to 1.0
 */
#ifndef ORO_DEPENDS_H
#define ORO_DEPENDS_H

#include "oro_types.h"

#define ORO_DEPENDENCY_SECTION ".orodep"
#define ORO_DEPENDENCY_IMPORT 0x01 /* flags bit 0: an import record */

/* Little-endian, byte offsets 0 own address, 4 length (the whole record,
 * the name's zero included), 5 flags, 6 major, 8 minor, 10 the name. */
#define ORO_IMPORT_RECORD(name, major, minor)                                                        \
    ORO_HEADER_LINKAGE ORO_EXPORT __attribute__((section(ORO_DEPENDENCY_SECTION), used, aligned(4))) \
    const struct __attribute__((packed)) {                                                           \
        uint32_t own_address;                                                                        \
        uint8_t length;                                                                              \
        uint8_t flags;                                                                               \
        uint16_t major_version, minor_version;                                                       \
        char name[sizeof #name];                                                                     \
    } _d##name = {0, (uint8_t)(10 + sizeof #name), ORO_DEPENDENCY_IMPORT, (major), (minor), #name}

/* As above, then 10 build, 12 revision, 14 and 16 the minimum compatible
 * major and minor version, 18 the name. */
#define ORO_EXPORT_RECORD(name, major, minor, build, revision, min_major, min_minor)                 \
    ORO_HEADER_LINKAGE ORO_EXPORT __attribute__((section(ORO_DEPENDENCY_SECTION), used, aligned(4))) \
    const struct __attribute__((packed)) {                                                           \
        uint32_t own_address;                                                                        \
        uint8_t length;                                                                              \
        uint8_t flags;                                                                               \
        uint16_t major_version, minor_version, build_number, revision_number;                        \
        uint16_t min_major_version, min_minor_version;                                               \
        char name[sizeof #name];                                                                     \
    } _d##name = {                                                                                   \
        0, (uint8_t)(18 + sizeof #name), 0, (major), (minor), (build), (revision), (min_major), (min_minor), #name}

#endif
