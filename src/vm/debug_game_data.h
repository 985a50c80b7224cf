// debug_game_data.h: what the remote debugger reads: the game-data reply, the debug-symbol
// file, the value and instance encodings, and the read commands with their replies.
// Requests come from the link and are untrusted: every count and length is checked against
// the packet's bytes before use, and a request that runs short marks itself failed.
#pragma once

#include <cstddef>
#include <cstdint>

class IBuffer;
class kvSocket;
class CInstance;
class KVObjectBase;
struct RValue;
struct VMExecContext;

// A bounds-checked cursor over a request's payload. A read past the end returns zero and
// sets `failed`; the packet is then dropped whole.
struct SDebugRequest
{
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    uint32_t at = 0;
    bool failed = false;
    int32_t bufferIndex = -1; // the buffer-table entry that wraps the packet

    bool Take(void* out, uint32_t count);
    uint32_t U32();
    int32_t S32() { return int32_t(U32()); }
    // A u32 count of entries of at least entryBytes each; a count the rest of the request
    // cannot hold fails the request.
    uint32_t Count(uint32_t entryBytes);
    uint64_t U64();
    double F64();
    // An incoming string: u32 n, then n bytes with the zero. A string without its zero gets
    // one. Returns a MemoryManager block, null when the request ran short.
    char* String();
    uint32_t Left() const { return size - at; }
};

// Little-endian writes into a reply, without padding.
void DebugOut_U8(IBuffer* out, uint8_t value);
void DebugOut_U16(IBuffer* out, uint16_t value);
void DebugOut_U32(IBuffer* out, uint32_t value);
void DebugOut_U64(IBuffer* out, uint64_t value);
void DebugOut_F32(IBuffer* out, float value);
void DebugOut_F64(IBuffer* out, double value);
// Starts a reply: magic, a length filled in by DebugOut_Send, the command.
void DebugOut_Begin(IBuffer* out, uint32_t command);
// Writes the length at byte 4 and sends the reply in one write.
void DebugOut_Send(kvSocket* link, IBuffer* out);
// A count placeholder: its position, filled in by DebugOut_Patch.
int32_t DebugOut_Placeholder(IBuffer* out);
void DebugOut_Patch(IBuffer* out, int32_t at, uint32_t value);

void Debug_WriteString(IBuffer* out, const char* text);
void Debug_WriteValue(const RValue& value, IBuffer* out);
void Debug_WriteInstance(IBuffer* out, CInstance* instance);
void Debug_WriteInstanceVariables(IBuffer* out, CInstance* instance);
void Debug_WriteGlobals(IBuffer* out, bool flag);
// The arguments of the running call, then every caller out to the outermost context; only
// u32 0xFFFFFFFF without the flag.
void Debug_WriteCallStack(IBuffer* out, VMExecContext* current, bool flag);

// The object of the collector's slot table at that address; null for any other address, which
// is never dereferenced.
KVObjectBase* Debug_FindLiveObject(uint64_t address);

void Debug_SendGameData(kvSocket* link, IBuffer* out);
void Debug_SendKVDebug(kvSocket* link, IBuffer* out);
// Answers read command `command` into out; false when it is unknown (nothing written).
bool Debug_ReadCommand(uint32_t command, IBuffer* out, SDebugRequest& request);
// A breakpoint's condition blob, linked and run; false when it could not be read or raised.
bool Debug_EvaluateCondition(const uint8_t* condition, int32_t size, double* value);
// Set while watch or condition code runs: its errors are the evaluation's, not the game's.
bool Debug_IsEvaluating();
// The variable-name bound the FUNC section set; 0 before the first game-data reply.
int32_t Debug_VariableNameBound();
void Debug_ResetGameData();
