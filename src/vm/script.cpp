// script.cpp: the script table.
#include "vm/script.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/console.h"
#include "value/method_builtins.h"
#include "value/method_call.h"
#include "value/object.h"
#include "vm/code.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/vm_error.h"
#include "vm/debug_network_interface.h"

// Builds the table from the data file in two steps, then resolves scripts by index, id or name and
// runs them for native callers. SCPT_Load creates entries that hold a name and a code index, and
// Script_Prepare gives each its code object; until then Script_Call finds a script but runs
// nothing. Names are pointers into the loaded file, so that memory must outlive the table.
// Clearing the table or attaching code moves the stamp, which tells holders of earlier lookups to
// look again.
std::vector<CScript*> g_Scripts;
uint64_t g_ScriptTableStamp = 1;

namespace {

std::vector<std::unique_ptr<CCode>> g_GlobalCode; // the global initialisers, run at start-up

// Goes through memcpy because an offset taken from the file may fall on any byte boundary.
uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

constexpr const char kScriptPrefix[] = "vxl_Script_";

void ClearTable()
{
    ++g_ScriptTableStamp;
    // Slots may be null, which delete accepts; deleting an entry also frees the code object it
    // owns.
    for (CScript* script : g_Scripts)
        delete script;
    g_Scripts.clear();
}

// Puts the running code's argument area back, also when the script raises.
struct SArgumentAreaScope {
    RValue* savedArgs = g_VMArgs;
    int32_t savedCount = g_VMArgCount;
    ~SArgumentAreaScope()
    {
        // A script call consumes its arguments.
        for (int32_t i = 0; i < g_VMArgCount; ++i)
            RValue_SetUndefined(&g_VMArgs[i]);
        // Restoring comes after the release loop: the other way round, the loop would release the
        // caller's arguments.
        g_VMArgs = savedArgs;
        g_VMArgCount = savedCount;
    }
};

} // namespace

CScript::~CScript() { delete m_code; }

void Script_Init()
{
    if (!g_Scripts.empty())
        g_OutputConsole->Output("Script_Init called with Script_Main_number %d\n", int32_t(g_Scripts.size()));
    ClearTable();
}

bool SCPT_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart, uint32_t fileSize)
{
    ClearTable();
    if (length < 4)
        return true;
    uint32_t count = ReadU32(payload);
    // The sum is done in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits and
    // pass. When the table is too long, only whole entries are kept: length 14 with count 5 needs
    // 24 bytes, so count becomes (14 - 4) / 4 = 2.
    if (uint64_t(count) * 4 + 4 > length) {
        g_DebugConsole->Output("SCPT: entry table runs past the chunk\n");
        count = (length - 4) / 4;
    }
    // Starts with null in every slot, so a skipped entry leaves a gap and later scripts keep their
    // index.
    g_Scripts.assign(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = ReadU32(payload + 4 + 4 * i);
        // An entry is two 4-byte words, name offset and code index, so 8 bytes must fit: in a file
        // of 100 bytes offset 92 passes and 93 does not.
        if (offset == 0 || uint64_t(offset) + 8 > fileSize)
            continue;
        uint32_t nameOffset = ReadU32(fileStart + offset);
        const char* name = nullptr;
        // The terminator must lie inside the file, since later lookups run strcmp on this pointer.
        // A name that fails becomes "" and the entry is still created.
        if (nameOffset != 0 && nameOffset < fileSize &&
            std::memchr(fileStart + nameOffset, 0, fileSize - nameOffset))
            name = reinterpret_cast<const char*>(fileStart + nameOffset);
        g_Scripts[i] = new CScript(name ? name : "", int32_t(ReadU32(fileStart + offset + 4)));
    }
    return true;
}

bool Script_Prepare()
{
    Method_GetPrototype();  // made and pinned before any method value can exist
    for (size_t i = 0; i < g_Scripts.size(); ++i) {
        CScript* script = g_Scripts[i];
        // Entries that already have code are passed over, so a repeated call only fills in what is
        // lacking.
        if (!script || script->m_code)
            continue;
        if (!Code_HasChunk()) {
            // Scripts given as source text cannot run here: no compiler.
            KVError("COMPILATION ERROR in Script: %s\n%s", script->m_name, "");
            return false;
        }
        script->m_code = new CCode(script->m_codeIndex, 0);
        ++g_ScriptTableStamp;
    }
    Debug_WaitForDebugger();
    return true;
}

void Script_Free()
{
    g_OutputConsole->Output("Script_Free called with %d and global %d\n", int32_t(g_Scripts.size()),
                            int32_t(g_GlobalCode.size()));
    ClearTable();
    g_GlobalCode.clear();
}

void Script_AddGlobalCode(std::unique_ptr<CCode> code)
{
    g_GlobalCode.push_back(std::move(code));
}

int32_t Script_Count() { return int32_t(g_Scripts.size()); }

bool Script_Exists(int32_t idOrIndex)
{
    // Ids and plain indexes share one parameter: 100005 and 5 both reach entry 5. A negative
    // number stays as it is and Script_Get answers null for it.
    if (idOrIndex >= 100000)
        idOrIndex -= 100000;
    return Script_Get(idOrIndex) != nullptr;
}

int32_t Script_Find(const char* name)
{
    if (!name)
        return -1;
    // Searches from the end so that the later of two equal names wins. The result is a plain
    // index, unlike the id that Script_FindIndex returns.
    for (int32_t i = int32_t(g_Scripts.size()) - 1; i >= 0; --i) {
        if (g_Scripts[size_t(i)] && std::strcmp(g_Scripts[size_t(i)]->m_name, name) == 0)
            return i;
    }
    return -1;
}

const char* Script_GetName(int32_t idOrIndex)
{
    if (idOrIndex >= 100000)
        idOrIndex -= 100000;
    CScript* script = Script_Get(idOrIndex);
    if (!script)
        return "<undefined>";
    const char* name = script->m_name;
    // sizeof counts the terminating zero, so 12 - 1 = 11 characters are compared and skipped; the
    // result points into the stored name and must not be freed.
    size_t prefix = sizeof kScriptPrefix - 1;
    return std::strncmp(name, kScriptPrefix, prefix) == 0 ? name + prefix : name;
}

int32_t Script_FindIndex(const char* name)
{
    if (!name)
        return -1;
    char prefixed[1024];
    std::snprintf(prefixed, sizeof prefixed, "%s%s", kScriptPrefix, name);
    for (int32_t i = int32_t(g_Scripts.size()) - 1; i >= 0; --i) {
        const CScript* script = g_Scripts[size_t(i)];
        // Both forms are tested in one pass, so position decides and not form: with
        // "vxl_Script_jump" at 3 and "jump" at 7, looking up "jump" gives the id of entry 7.
        if (script && (std::strcmp(script->m_name, prefixed) == 0 || std::strcmp(script->m_name, name) == 0))
            return kScriptIdBase + i;
    }
    return -1;
}

CScript* Script_FindByCodeIndex(int32_t codeIndex)
{
    for (CScript* script : g_Scripts) {
        if (script && script->m_code && script->m_code->m_index == codeIndex)
            return script;
    }
    return nullptr;
}

bool Script_Call(int32_t idOrIndex, CInstance* self, CInstance* other, int32_t argc, RValue* result, RValue* args)
{
    if (idOrIndex >= kScriptIdBase)
        idOrIndex -= kScriptIdBase;
    CScript* script = Script_Get(idOrIndex);
    if (!script)
        return false;
    CCode* code = script->m_code;
    if (!code || !code->m_buffer || code->m_buffer->m_size == 0)
        return true;  // empty code: the arguments stay as they are
    // Must stand before the two assignments, as it saves the caller's area when constructed, and
    // after the early returns, which leave the arguments alone.
    SArgumentAreaScope area;
    g_VMArgs = argc > 0 ? args : nullptr;
    g_VMArgCount = argc > 0 ? argc : 0;
    Code_ExecuteOrError(self, other, code, result, self != nullptr);
    return true;
}

void Script_CheckRef(const RValue* value, const char* builtin)
{
    // Numbers pass on their kind alone; whether such a script exists is left to the lookup.
    switch (RValue_Kind(*value)) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
        return;
    case VALUE_OBJECT:
        if (value->obj != nullptr && value->obj->m_objectKind == OBJECT_KIND_METHOD && Method_IsCallable(value->obj))
            return;
        break;
    default:
        break;
    }
    KVError("%s :: invalid script reference", builtin);
}
