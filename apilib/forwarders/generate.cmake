# Writes the forwarders of one forwarding library: run by the build once the
# OS build it forwards to is linked, as
#   cmake -DNM=... -DOS_LIBRARY=... -DOS_VERSION=... -DVERSION=...
#         -DSLOTS=... -DFORWARDS=... -DOWN=... -DOUT_ASM=... -DOUT_MAP=... -P generate.cmake
# Each exported slot of the slot table (SLOTS) that the OS build exports
# becomes a forwarder of the same name, and so does each entry of FORWARDS
# ("export=import" pairs, or names forwarded under their own name) whose
# import the OS build exports. OWN lists the library's own definitions.
#
# A forwarder is one jump through the GOT entry of the OS build's symbol,
# which the host loader binds when the library is loaded. Its reference
# names the OS build's version node, so it binds to the OS build's
# definition and never to the forwarder itself, which is exported under
# this library's own node (VERSION).
foreach(v NM OS_LIBRARY OS_VERSION VERSION SLOTS OUT_ASM OUT_MAP)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "generate.cmake: ${v} is not set")
  endif()
endforeach()

execute_process(COMMAND ${NM} -D --defined-only ${OS_LIBRARY}
                OUTPUT_VARIABLE nm_out ERROR_VARIABLE nm_err RESULT_VARIABLE nm_rc)
if(NOT nm_rc EQUAL 0)
  message(FATAL_ERROR "cannot list the exports of ${OS_LIBRARY}: ${nm_err}")
endif()
string(REPLACE "\n" ";" nm_lines "${nm_out}")
set(os_exports)
foreach(line ${nm_lines})
  if(line MATCHES " ([A-Za-z0-9_]+)@@${OS_VERSION}$")
    list(APPEND os_exports ${CMAKE_MATCH_1})
  endif()
endforeach()
if(NOT os_exports)
  message(FATAL_ERROR "${OS_LIBRARY} exports nothing under the version node ${OS_VERSION}")
endif()

set(pairs)
file(STRINGS ${SLOTS} slot_lines REGEX "^ORO_SLOT\\(")
foreach(line ${slot_lines})
  string(REGEX REPLACE "^ORO_SLOT\\([0-9]+, ([A-Za-z0-9_]+)\\).*" "\\1" name "${line}")
  list(APPEND pairs "${name}=${name}")
endforeach()
foreach(entry ${FORWARDS})
  if(entry MATCHES "=")
    list(APPEND pairs ${entry})
  else()
    list(APPEND pairs "${entry}=${entry}")
  endif()
endforeach()

set(asm "# Generated from the slot table and the exports of ${OS_LIBRARY}.\n    .text\n")
set(exports)
foreach(pair ${pairs})
  string(REGEX REPLACE "=.*" "" name "${pair}")
  string(REGEX REPLACE ".*=" "" target "${pair}")
  list(FIND os_exports ${target} at)
  if(at EQUAL -1)
    continue()
  endif()
  list(APPEND exports ${name})
  string(APPEND asm
    "    .globl ${name}\n"
    "    .type ${name},@function\n"
    "    .p2align 4\n"
    "${name}:\n"
    "    jmp *oro_os_${name}@GOTPCREL(%rip)\n"
    "    .size ${name},.-${name}\n"
    "    .symver oro_os_${name}, ${target}@${OS_VERSION}\n")
endforeach()
string(APPEND asm "    .section .note.GNU-stack,\"\",@progbits\n")
list(APPEND exports ${OWN})
list(JOIN exports ";\n    " export_lines)
set(map "${VERSION} {\n  global:\n    ${export_lines};\n  local: *;\n};\n")

# Unchanged files keep their time, so nothing built from them is redone.
foreach(out ASM MAP)
  string(TOLOWER ${out} var)
  set(old "")
  if(EXISTS ${OUT_${out}})
    file(READ ${OUT_${out}} old)
  endif()
  if(NOT old STREQUAL "${${var}}")
    file(WRITE ${OUT_${out}} "${${var}}")
  endif()
endforeach()
