// script.h: the script table (SCPT chunk): named, callable code, addressed by index or by
// id (100000 + index).
// Invariant: entries are created by SCPT_Load and stay until Script_Init or Script_Free;
// an entry's code object exists from Script_Prepare on.
#pragma once

#include <memory>

#include <cstddef>
#include <cstdint>
#include <vector>

class CCode;
class CInstance;
struct RValue;

class CScript {
public:
    CScript(const char* name, int32_t codeIndex) : m_codeIndex(codeIndex), m_name(name) {}
    virtual ~CScript();
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    CCode* GetCode() const { return m_code; }

    CCode* m_code = nullptr;
    int32_t m_codeIndex;
    const char* m_name;  // inside the data file
};

void Script_Init();
// Reads the SCPT payload (u32 count, count u32 entry offsets from the file start).
bool SCPT_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart, uint32_t fileSize);
// Creates every script's code object.
bool Script_Prepare();
void Script_Free();
// Keeps a global initialisation code object until Script_Free, which counts and frees them.
void Script_AddGlobalCode(std::unique_ptr<CCode> code);
// The scripts by index (Script_Get: null outside the table; inline, for every script call).
extern std::vector<CScript*> g_Scripts;
// Changes whenever the table or a script's code object may change (starts at 1): what was
// found in the table under one stamp holds while the stamp stays.
extern uint64_t g_ScriptTableStamp;
inline CScript* Script_Get(int32_t index)
{
    return uint32_t(index) < g_Scripts.size() ? g_Scripts[size_t(index)] : nullptr;
}
int32_t Script_Count();
bool Script_Exists(int32_t idOrIndex);
// The highest index whose stored name equals `name` exactly; -1 when none.
int32_t Script_Find(const char* name);
// The id (100000 + index) of the highest script stored as `name` or as "vxl_Script_" + name;
// -1 when none.
int32_t Script_FindIndex(const char* name);
// The first script whose code object was built from that CODE entry; null when none.
CScript* Script_FindByCodeIndex(int32_t codeIndex);
// The name without its "vxl_Script_" prefix; "<undefined>" for an empty or unknown entry.
const char* Script_GetName(int32_t idOrIndex);
// Runs a script from native code with argc values at args as its arguments, which it
// consumes: each is released and left undefined. False for an unknown script.
bool Script_Call(int32_t idOrIndex, CInstance* self, CInstance* other, int32_t argc, RValue* result, RValue* args);
// Raises "<builtin> :: invalid script reference" unless the value is a number (a script
// index or id, or -1 for none) or a method that can be called.
void Script_CheckRef(const RValue* value, const char* builtin);
