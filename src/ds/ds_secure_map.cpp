// ds_secure_map.cpp: ds_map_secure_save / ds_map_secure_load and the machine header.
// The header is two SHA-1 digests of texts derived from the machine id, interleaved word
// by word as "%08x"; any fixed derivation that depends only on the id serves.
#include "ds/ds_secure_map.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "ds/ds_builtins.h"
#include "ds/ds_value.h"
#include "os/os_machine.h"
#include "platform/base64.h"
#include "platform/buffer.h"
#include "platform/buffer_table.h"
#include "platform/console.h"
#include "platform/json_value.h"
#include "platform/load_save.h"
#include "platform/memory_manager.h"
#include "platform/sha1.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"

namespace {

// Turns a map into text bound to this machine and back, through a save file or a buffer. Saving
// goes through DsMap_SecureEncode: the map becomes JSON, the JSON with its zero becomes base64,
// and the header goes in front. Loading checks the header first and only then lets DecodeBody
// build a new map, whose handle becomes the result. Whoever receives a memory-manager block here
// frees it.
constexpr int kHeaderLength = 80;

// Hashes the whole text in one pass. The copy takes its size from the context's digest, so out
// must have room for all of it.
void Digest(const std::string& text, uint32_t out[5])
{
    SHA1Context ctx;
    SHA1Reset(&ctx);
    SHA1Input(&ctx, text.data(), uint32_t(text.size()));
    SHA1Result(&ctx);
    std::memcpy(out, ctx.digest, sizeof ctx.digest);
}

void F_DsMapSecureSave(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(&result, 0);
    int32_t handle = KVGetInt32(args, 0);
    const char* name = KVGetString(args, 1);
    int32_t length = 0;
    char* data = DsMap_SecureEncode(handle, &length);
    // A failed encode gives null and skips the write, so length is used only after it was set.
    // Both kinds of failure end in the same message and result.
    bool written = data != nullptr && LoadSave_WriteSaveFile(name, data, length);
    MemoryManager::Free(data);
    if (!written) {
        // A lost save must not look like a kept one.
        g_DebugConsole->Output("ds_map_secure_save: could not write \"%s\"\n", name);
        RValue_SetReal(&result, -1);
    }
}

// The base64 text after the header: the map's JSON text and its zero.
int32_t DecodeBody(const char* body, int32_t length)
{
    std::string text(body, size_t(length)); // the decoder needs a terminated text
    // Four base64 digits give three bytes; the extra 4 covers rounding and the closing zero. A
    // length of 8 gives 6 + 4 = 10 bytes, at most 6 of them decoded. The product is 64-bit because
    // 3 * length can exceed an int32.
    const int decodedSize = int(3 * int64_t(length) / 4 + 4);
    auto* decoded =
        static_cast<uint8_t*>(MemoryManager::Alloc(size_t(decodedSize), __FILE__, __LINE__, true));
    if (decoded == nullptr) return -1;
    Base64_Decode(text.c_str(), decodedSize, decoded, true);
    decoded[decodedSize - 1] = 0; // whatever the data holds, the JSON text ends inside the block
    int32_t handle = JSON_DecodeDsMap(reinterpret_cast<const char*>(decoded), -1);
    MemoryManager::Free(decoded);
    return handle;
}

void F_DsMapSecureLoad(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Set before anything can fail, so an early return already reports -1.
    RValue_SetReal(&result, -1);
    const char* name = KVGetString(args, 0);
    int size = 0;
    uint8_t* data = LoadSave_ReadSaveFile(name, &size);
    if (data == nullptr) return;
    RValue_SetReal(&result, DsMap_SecureDecode(data, size));
    MemoryManager::Free(data);
}

// From the buffer's position: the header, then at most the buffer's size - 80 bytes.
void F_DsMapSecureLoadBuffer(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(&result, -1);
    IBuffer* buffer = Buffer_Get(KVGetInt32(args, 0));
    if (buffer == nullptr) return;
    // Zero-filled, so if the buffer yields fewer than 80 bytes the rest stays zero, which matches
    // no hex digit, and the check refuses it.
    char stored[kHeaderLength + 1] = {};
    buffer->ReadBytes(stored, 1, kHeaderLength);
    if (!DsMap_CheckSecureHeader(stored)) return;
    // The clamp matters because a negative size cast to size_t would be huge: a 50-byte buffer
    // would ask for -30 and gets 0.
    std::string body(size_t(std::max(buffer->m_size - kHeaderLength, 0)), '\0');
    // Only the bytes actually read are passed on, so the unused end of body does not reach the
    // decoder.
    int32_t got = buffer->ReadBytes(body.data(), 1, int(body.size()));
    RValue_SetReal(&result, DecodeBody(body.data(), got));
}

void F_DsMapSecureSaveBuffer(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(&result, 0);
    int32_t map = KVGetInt32(args, 0);
    int32_t buffer = KVGetInt32(args, 1);
    int32_t length = 0;
    char* data = DsMap_SecureEncode(map, &length);
    if (data == nullptr) return;
    // Released however the write ends: a dead buffer index raises.
    struct SText
    {
        RValue v;
        ~SText() { RValue_Free(&v); }
    } text{DsValue_MakeStringN(data, length)};
    // Released before the write, so a raise there cannot leak it; from here on the text lives in
    // text.v.
    MemoryManager::Free(data);
    RValue_SetReal(&result, Buffer_Write(buffer, eBuffer_Text, &text.v));
}

} // namespace

// The id is hashed twice with different texts around it, so the two digests differ. Changing
// either text, or its place before or after the id, makes data saved earlier fail the header
// check.
char* DsMap_SecureHeader()
{
    const std::string id = OsMachine_GetId();
    uint32_t first[5], second[5];
    Digest("lumeno.secure-map.a:" + id, first);
    Digest(id + ":lumeno.secure-map.b", second);
    auto* header = static_cast<char*>(MemoryManager::Alloc(kHeaderLength + 1, __FILE__, __LINE__, true));
    if (header == nullptr) return nullptr;
    // Round m writes 16 digits at offset 16 * m, first[m] and then second[m]. Each terminator is
    // overwritten by the next round; the last one lands at offset 80, hence the 81-byte block.
    for (int m = 0; m < 5; ++m)
        std::snprintf(header + 16 * m, 17, "%08x%08x", first[m], second[m]);
    return header;
}

// The header is computed anew on each call, and one that could not be allocated counts as a
// mismatch. The compare reads 80 bytes, so stored must hold at least that many.
bool DsMap_CheckSecureHeader(const char* stored)
{
    char* header = DsMap_SecureHeader();
    bool same = header != nullptr && std::memcmp(stored, header, kHeaderLength) == 0;
    MemoryManager::Free(header);
    return same;
}

char* DsMap_SecureEncode(int32_t handle, int32_t* length)
{
    char* json = nullptr;
    JSON_EncodeDsMap(handle, &json);
    const char* text = json != nullptr ? json : "{ }";
    const int textBytes = int(std::strlen(text)) + 1; // the zero travels with the text
    // Each started group of three bytes takes four digits, plus one for a terminator. "{ }" with
    // its zero is 4 bytes, so 2 groups, 8 digits and a size of 9.
    const int base64Size = 4 * ((textBytes + 2) / 3) + 1;
    char* header = DsMap_SecureHeader();
    auto* data = static_cast<char*>(
        MemoryManager::Alloc(size_t(kHeaderLength + base64Size), __FILE__, __LINE__, false));
    // Both allocations are tested together, so whichever one succeeded is released as well.
    // *length is left unset on this path.
    if (header == nullptr || data == nullptr) {
        MemoryManager::Free(json);
        MemoryManager::Free(header);
        MemoryManager::Free(data);
        return nullptr;
    }
    std::memcpy(data, header, kHeaderLength);
    // The length comes from what the encoder reports, not from base64Size, which also counts the
    // terminator.
    int encoded = Base64_Encode(text, textBytes, data + kHeaderLength, base64Size);
    *length = kHeaderLength + encoded;
    MemoryManager::Free(json);
    MemoryManager::Free(header);
    return data;
}

int32_t DsMap_SecureDecode(const uint8_t* data, int32_t length)
{
    // Checked before the copy, which reads a full 80 bytes. Exactly 80 passes and leaves an empty
    // body.
    if (data == nullptr || length < kHeaderLength) return -1;
    char stored[kHeaderLength + 1] = {};
    std::memcpy(stored, data, kHeaderLength);
    if (!DsMap_CheckSecureHeader(stored)) return -1;
    return DecodeBody(reinterpret_cast<const char*>(data) + kHeaderLength, length - kHeaderLength);
}

void DsSecureMapBuiltins_Register()
{
    Function_Add("ds_map_secure_save", F_DsMapSecureSave, 2);
    Function_Add("ds_map_secure_load", F_DsMapSecureLoad, 1);
    Function_Add("ds_map_secure_load_buffer", F_DsMapSecureLoadBuffer, 1);
    Function_Add("ds_map_secure_save_buffer", F_DsMapSecureSaveBuffer, 2);
}
