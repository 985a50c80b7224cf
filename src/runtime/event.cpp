// event.cpp: see event.h.
#include "runtime/event.h"

#include "runtime/event_state.h"
#include "vm/code.h"

namespace {

// Restores argument_relative on every way out of an event's code.
class SRelativeActionScope
{
  public:
    SRelativeActionScope() : m_saved(g_EventState.relativeAction) { g_EventState.relativeAction = false; }
    ~SRelativeActionScope() { g_EventState.relativeAction = m_saved; }
    SRelativeActionScope(const SRelativeActionScope&) = delete;
    SRelativeActionScope& operator=(const SRelativeActionScope&) = delete;

  private:
    bool m_saved;
};

// The code's return value, released also when the code raises.
struct SEventResult
{
    RValue value = RValue_MakeUndefined();
    ~SEventResult() { RValue_Free(&value); }
};

} // namespace

CEvent::~CEvent()
{
    delete m_pCode;
}

bool CEvent::LoadCode(int32_t codeIndex)
{
    if (Code_HasChunk()) m_pCode = new CCode(codeIndex, 0);
    return true;
}

bool CEvent::Execute(CInstance* self, CInstance* other)
{
    SRelativeActionScope relative;
    SEventResult result;
    return Code_ExecuteOrReport(self, other, m_pCode, &result.value, 0);
}
