// code_chunks.h: the code chunks of the data file: STRG (string constants), CODE (code
// entries), VARI (variables) and FUNC (functions), and the linking that writes run-time
// variable and function ids into the bytecode in place.
// Invariant: linking runs once per load; each occurrence chain is walked for exactly its
// stated count, and every word it touches is the not yet linked operand of an instruction of
// its kind in the CODE chunk's bytecode.
#pragma once

#include <cstdint>

struct SVariableCounts
{
    uint32_t globals = 0;
    uint32_t instances = 0; // 0 in the file reads as 2
    uint32_t localsMax = 0;
};
extern SVariableCounts g_VariableCounts;

// STRG: u32 count, then count offsets of {u32 length, bytes, zero byte}.
bool STRG_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);
// CODE in the pre-pass: keeps the entry table for the code objects.
bool CODE_LoadTable(uint8_t* payload, uint32_t length, uint8_t* fileStart);
// CODE in the main pass: renumbers old-layout opcodes; new layout changes nothing.
bool CODE_RenumberOld(uint8_t* payload, uint32_t length, uint8_t* fileStart);
bool VARI_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);
bool FUNC_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);
// Once every chunk is read (old opcodes renumbered, chains linked): checks the bytecode of
// every code entry from its start offset and keeps what was proven for the code objects. A
// fault fails the load as "Malformed CODE chunk: entry <name>: <what> at <offset>".
bool CodeChunks_Verify();

// The string table: count and the text of a constant (null outside the table).
uint32_t Strings_Count();
const char* Strings_Get(uint32_t index);
// Whether the file holds a CODE chunk, and its entry count.
bool CodeChunk_Present();
uint32_t CodeChunk_Count();

// Forgets the tables at shutdown.
void CodeChunks_Reset();
