// Reads the section headers of an ELF file (64-bit, little-endian), with
// every offset and count checked against the file.
#pragma once
#include <cstdint>
#include <string>

// The bytes an application module's data needs: the sizes of its .data and
// .bss sections. False when the file is no readable ELF file.
bool ElfDataSectionBytes(const std::string& path, uint32_t* bytes);
// The same over bytes already in memory (for tests and fuzzing).
bool ElfDataSectionBytesOf(const uint8_t* data, size_t size, uint32_t* bytes);
