// timeline.cpp: see timeline.h. The TMLN reader checks every count and offset against the
// image and every code index against the CODE chunk, as the OBJT reader does for object
// events, so a broken file fails the load instead of reading outside the image.
#include "sequence/timeline.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "runtime/code_chunks.h"
#include "runtime/event.h"
#include "runtime/event_dispatch.h"
#include "runtime/game_file.h"
#include "sequence/sequence_lifecycle.h"

namespace {

// Keeps the table of timelines and the sorted moment lists inside them, fills both from the game
// file and lets script code change them while the game runs. Loading builds a table of slots whose
// timelines own one event per moment; preparation then readies those events in slot order. Script
// edits replace event entries with tagged script indexes. Removed events and timelines pass
// through two destroy helpers, which free them at once or, while a moment scope is open, park them
// on shared lists until the outermost scope closes.
struct STimelineSlot
{
    std::unique_ptr<CTimeLine> timeline; // null: an empty slot
    const char* name = nullptr;          // into the data image, or ownedName
    std::unique_ptr<char[]> ownedName;   // the names TimeLine_Add makes
};

std::vector<STimelineSlot> g_TimeLines;

// What timeline code removed while moments ran, destroyed when the last scope ends.
int32_t g_MomentScopes = 0;
std::vector<CEvent*> g_RetiredEvents;
std::vector<std::unique_ptr<CTimeLine>> g_RetiredTimelines;

constexpr uint32_t kRecordHeadSize = 8; // name, moment count
constexpr uint32_t kMomentSize = 8;     // step, event record
constexpr uint32_t kActionCodeOffset = 32;

// Script 0 becomes 1 and script 5 becomes 11, so a script entry is odd and cannot be mistaken for
// the empty entry 0. Widening to 64 bits first keeps the doubling from overflowing.
uintptr_t ScriptEntry(int32_t script)
{
    return uintptr_t(intptr_t(int64_t(script) * 2 + 1));
}

// Relies on CEvent objects having even addresses: a set bit 0 marks a script index, which must not
// be dereferenced or deleted.
CEvent* EventOf(uintptr_t action)
{
    return action != 0 && (action & 1) == 0 ? reinterpret_cast<CEvent*>(action) : nullptr;
}

// Script and empty entries own nothing and fall out here. The caller must already have taken the
// entry out of its list, or the list would keep a dangling address.
void DestroyAction(uintptr_t action)
{
    CEvent* event = EventOf(action);
    if (event == nullptr) return;
    if (g_MomentScopes > 0)
        g_RetiredEvents.push_back(event);
    else
        delete event;
}

void DestroyTimeline(std::unique_ptr<CTimeLine> timeline)
{
    if (g_MomentScopes > 0)
        g_RetiredTimelines.push_back(std::move(timeline));
    else
        timeline.reset();
}

// The lists are swapped into locals first, so an event destroyed here cannot disturb the vector
// being walked. The timelines go when the locals end, and their destructors pass their own events
// through DestroyAction.
void FreeRetired()
{
    std::vector<CEvent*> events;
    std::vector<std::unique_ptr<CTimeLine>> timelines;
    events.swap(g_RetiredEvents);
    timelines.swap(g_RetiredTimelines);
    for (CEvent* event : events)
        delete event;
}

// Does no range check itself; callers test the range with GameFile_Contains beforehand.
const uint8_t* At(uint64_t offset)
{
    return GameFile_Start() + offset;
}

// Fills the event from a moment's event record (an action count, then the offsets of the
// actions; the code index at byte 32 of the first). Offset 0 leaves the event without code.
bool LoadMomentEvent(CEvent& event, uint32_t offset, int32_t index, uint32_t moment)
{
    if (offset == 0) return true;
    // The count is read only when its four bytes are inside the image; the 0 is a placeholder, as
    // the next test repeats the check and reports the failure.
    const uint32_t actions = GameFile_Contains(offset, 4) ? GameFile_U32(At(offset)) : 0;
    // The size is computed in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits
    // and pass.
    if (!GameFile_Contains(offset, 4) || !GameFile_Contains(uint64_t(offset) + 4, uint64_t(actions) * 4)) {
        GameFile_Malformed("TMLN", "timeline %d: the event record of moment %u runs past the file", index,
                           moment);
        return false;
    }
    if (actions == 0 || !CodeChunk_Present()) return true;
    const uint32_t action = GameFile_U32(At(uint64_t(offset) + 4));
    if (!GameFile_Contains(action, kActionCodeOffset + 4)) {
        GameFile_Malformed("TMLN", "timeline %d: the action of moment %u lies outside the file", index,
                           moment);
        return false;
    }
    const int32_t code = GameFile_I32(At(uint64_t(action) + kActionCodeOffset));
    // The unsigned cast lets one comparison reject negative indexes too: -1 becomes 4294967295.
    if (uint32_t(code) >= CodeChunk_Count()) {
        GameFile_Malformed("TMLN", "timeline %d: moment %u names code entry %d of %u", index, moment, code,
                           CodeChunk_Count());
        return false;
    }
    return event.LoadCode(code);
}

// Also returns slots that are empty, so callers must test the timeline. The pointer is good only
// until the table grows or is replaced.
STimelineSlot* Slot(int32_t index)
{
    return index >= 0 && size_t(index) < g_TimeLines.size() ? &g_TimeLines[size_t(index)] : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Moments

CTimeLine::~CTimeLine()
{
    // The entries are plain integers to the vector, so the events they address are released only
    // through Clear.
    Clear();
}

int32_t CTimeLine::GetMomentTime(int32_t position) const
{
    return position >= 0 && position < GetMomentCount() ? m_times[size_t(position)] : 0;
}

uintptr_t CTimeLine::GetMomentEvent(int32_t position) const
{
    return position >= 0 && position < GetMomentCount() ? m_actions[size_t(position)] : 0;
}

int32_t CTimeLine::FindMoment(int32_t time) const
{
    // Binary search, so the steps must be ascending. Where ClearMoment has left the last step
    // twice, this finds the first of the two, which is the one that may still have an action.
    const auto at = std::lower_bound(m_times.begin(), m_times.end(), time);
    return at != m_times.end() && *at == time ? int32_t(at - m_times.begin()) : -1;
}

int32_t CTimeLine::FindMomentIndex(double time) const
{
    // Steps are compared as doubles, so a fractional time is not truncated: with steps 10 and 20,
    // time 10.5 gives 1 and time 20.5 gives 2, the count.
    const auto at = std::lower_bound(m_times.begin(), m_times.end(), time,
                                     [](int32_t step, double t) { return double(step) < t; });
    return int32_t(at - m_times.begin());
}

int32_t CTimeLine::FindLastMomentAtOrBefore(double time) const
{
    // The first later moment, less one: with steps 10, 20 and 30, time 25 finds position 2 and
    // returns 1, while time 5 finds 0 and returns -1.
    const auto after = std::upper_bound(m_times.begin(), m_times.end(), time,
                                        [](double t, int32_t step) { return t < double(step); });
    return int32_t(after - m_times.begin()) - 1;
}

void CTimeLine::AddMomentScript(int32_t time, int32_t script)
{
    const auto at = std::upper_bound(m_times.begin(), m_times.end(), time);
    // The search lands past any equal step, so an existing moment at this time can only be the one
    // just before.
    if (at != m_times.begin() && *(at - 1) == time) return;
    const size_t index = size_t(at - m_times.begin());
    // Both first, so that neither insert can fail after the other succeeded.
    m_times.reserve(m_times.size() + 1);
    m_actions.reserve(m_actions.size() + 1);
    m_times.insert(m_times.begin() + ptrdiff_t(index), time);
    m_actions.insert(m_actions.begin() + ptrdiff_t(index), ScriptEntry(script));
}

void CTimeLine::SetMomentScript(int32_t time, int32_t script)
{
    const int32_t index = FindMoment(time);
    if (index < 0) return;
    // The new entry is in place before the old event is released, so the list does not hold a
    // freed address at any point.
    const uintptr_t replaced = m_actions[size_t(index)];
    m_actions[size_t(index)] = ScriptEntry(script);
    DestroyAction(replaced);
}

void CTimeLine::ClearMoment(int32_t time)
{
    if (m_times.empty()) return;
    // A time past the last step gives the count, which is clamped to a valid position; the step
    // test below then rejects it.
    const size_t index = size_t(std::min(FindMomentIndex(time), GetMomentCount() - 1));
    if (m_times[index] != time) return;
    const uintptr_t cleared = m_actions[index];
    // Clearing step 10 from steps 10, 20, 30 with actions a, b, c leaves steps 20, 30, 30 with
    // actions b, c and none.
    std::move(m_actions.begin() + ptrdiff_t(index) + 1, m_actions.end(),
              m_actions.begin() + ptrdiff_t(index));
    // After the shift the last two entries hold the same address; zeroing one keeps the event from
    // being deleted twice.
    m_actions.back() = 0;
    std::move(m_times.begin() + ptrdiff_t(index) + 1, m_times.end(), m_times.begin() + ptrdiff_t(index));
    DestroyAction(cleared);
}

void CTimeLine::Clear()
{
    std::vector<uintptr_t> actions;
    // Both arrays are emptied before any event is destroyed, so the timeline is already consistent
    // while destructors run.
    actions.swap(m_actions);
    std::vector<int32_t>().swap(m_times);
    for (uintptr_t action : actions)
        DestroyAction(action);
}

bool CTimeLine::Load(uint32_t record, int32_t index)
{
    Clear();
    // Read without a check here: the caller must have made sure that the record's eight-byte head
    // lies inside the image.
    const uint32_t moments = GameFile_U32(At(uint64_t(record) + 4));
    const uint64_t list = uint64_t(record) + kRecordHeadSize;
    if (!GameFile_Contains(list, uint64_t(moments) * kMomentSize)) {
        GameFile_Malformed("TMLN", "timeline %d: %u moments run past the file", index, moments);
        return false;
    }
    // Reserving only after the range check keeps a broken count from asking for huge memory. It
    // also means the push_back below cannot fail once the event has been released from its
    // unique_ptr.
    m_times.reserve(moments);
    m_actions.reserve(moments);
    for (uint32_t m = 0; m < moments; ++m) {
        const uint8_t* entry = At(list + uint64_t(m) * kMomentSize);
        auto event = std::make_unique<CEvent>(-1); // a moment's event belongs to no object
        if (!LoadMomentEvent(*event, GameFile_U32(entry + 4), index, m)) {
            // Frees the moments read so far; the event in hand is still owned by its unique_ptr.
            Clear();
            return false;
        }
        m_times.push_back(GameFile_I32(entry));
        m_actions.push_back(reinterpret_cast<uintptr_t>(event.release()));
    }
    return true;
}

bool CTimeLine::Prepare(int32_t index)
{
    for (size_t i = 0; i < m_times.size(); ++i) {
        CEvent* event = EventOf(m_actions[i]);
        if (event == nullptr) continue;
        // Must stay alive across the Prepare call below, which runs inside this context.
        SEventContext context(index, kTimelineMomentEvent, m_times[i]);
        if (!event->Prepare()) return false;
    }
    return true;
}

CTimelineMomentScope::CTimelineMomentScope()
{
    // A counter, not a flag, so scopes can nest: an inner scope's end frees nothing while an outer
    // one is open.
    ++g_MomentScopes;
}

CTimelineMomentScope::~CTimelineMomentScope()
{
    // The count reaches zero before the lists are freed, so events of retired timelines are
    // deleted directly instead of being parked again.
    if (--g_MomentScopes == 0) FreeRetired();
}

// ---------------------------------------------------------------------------------------------
// The table

CTimeLine* TimeLine_Get(int32_t index)
{
    // The timeline is a separate heap object, so the returned pointer survives growth of the
    // table, though not the timeline's destruction.
    const STimelineSlot* slot = Slot(index);
    return slot != nullptr ? slot->timeline.get() : nullptr;
}

bool TimeLine_Exists(int32_t index)
{
    return TimeLine_Get(index) != nullptr;
}

int32_t TimeLine_Count()
{
    return int32_t(g_TimeLines.size());
}

int32_t TimeLine_CountLive()
{
    return int32_t(std::count_if(g_TimeLines.begin(), g_TimeLines.end(),
                                 [](const STimelineSlot& s) { return s.timeline != nullptr; }));
}

const char* TimeLine_GetName(int32_t index)
{
    const STimelineSlot* slot = Slot(index);
    if (slot == nullptr || slot->timeline == nullptr) return "<undefined>";
    return slot->name != nullptr ? slot->name : "";
}

int32_t TimeLine_Find(const char* name)
{
    if (name == nullptr) return -1;
    for (size_t i = 0; i < g_TimeLines.size(); ++i) {
        const STimelineSlot& slot = g_TimeLines[i];
        if (slot.timeline != nullptr && slot.name != nullptr && std::strcmp(slot.name, name) == 0)
            return int32_t(i);
    }
    return -1;
}

int32_t TimeLine_Add()
{
    // Emptied slots are not reused: after a deletion in a table of three, the next timeline gets
    // index 3 and the name "__newtimeline3".
    const int32_t index = TimeLine_Count();
    char name[32];
    const int length = std::snprintf(name, sizeof name, "__newtimeline%d", index);
    STimelineSlot slot;
    slot.timeline = std::make_unique<CTimeLine>();
    slot.ownedName = std::make_unique<char[]>(size_t(length) + 1);
    std::memcpy(slot.ownedName.get(), name, size_t(length) + 1);
    // Points at the heap characters, which stay put when the slot itself is moved, so the name
    // remains valid as the table grows or shifts.
    slot.name = slot.ownedName.get();
    g_TimeLines.push_back(std::move(slot));
    return index;
}

bool TimeLine_Delete(int32_t index)
{
    if (!TimeLine_Exists(index)) return false;
    // Moved out first, as the shift below would otherwise overwrite the slot and destroy the
    // timeline directly, bypassing DestroyTimeline.
    STimelineSlot removed = std::move(g_TimeLines[size_t(index)]);
    std::move(g_TimeLines.begin() + index + 1, g_TimeLines.end(), g_TimeLines.begin() + index);
    // Moving a slot copies its raw name pointer, so the last slot must be reset or it would keep a
    // stale name. Deleting index 1 of A, B, C leaves A, C and an empty slot.
    g_TimeLines.back() = STimelineSlot{};
    DestroyTimeline(std::move(removed.timeline));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Loading, preparation and shutdown (sequence_lifecycle.h)

void TimeLine_Init()
{
    std::vector<STimelineSlot>().swap(g_TimeLines);
}

bool TMLN_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    // The length test comes first: it makes the count readable and keeps length - 4 from wrapping
    // below zero.
    if (length < 4 || uint64_t(GameFile_U32(payload)) * 4 > length - 4) {
        GameFile_Malformed("TMLN", "the timeline list runs past the chunk");
        return false;
    }
    const uint32_t count = GameFile_U32(payload);
    // Built aside and moved into the table only at the end, so a failed load leaves the existing
    // table as it was.
    std::vector<STimelineSlot> slots(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = GameFile_U32(payload + 4 + 4 * uint64_t(i));
        // A zero offset leaves the slot empty but still uses up its index, so later timelines keep
        // their numbers.
        if (record == 0) continue;
        if (!GameFile_Contains(record, kRecordHeadSize)) {
            GameFile_Malformed("TMLN", "timeline %u: the record at %u lies outside the file", i, record);
            return false;
        }
        if (!GameFile_String(GameFile_U32(At(record)), &slots[i].name)) {
            GameFile_Malformed("TMLN", "timeline %u: the name lies outside the file", i);
            return false;
        }
        slots[i].timeline = std::make_unique<CTimeLine>();
        if (!slots[i].timeline->Load(record, int32_t(i))) return false;
    }
    g_TimeLines = std::move(slots);
    return true;
}

bool TimeLine_Prepare()
{
    for (size_t i = 0; i < g_TimeLines.size(); ++i) {
        CTimeLine* timeline = g_TimeLines[i].timeline.get();
        if (timeline != nullptr && !timeline->Prepare(int32_t(i))) return false;
    }
    return true;
}

void TimeLine_FreeAll()
{
    // The table goes first, because with a scope open its timelines' events land on the retired
    // list, which the next call empties.
    std::vector<STimelineSlot>().swap(g_TimeLines);
    FreeRetired();
}
