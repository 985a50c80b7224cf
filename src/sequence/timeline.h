// timeline.h: timelines (CTimeLine), lists of moments each with one action to run on the
// instance that plays the timeline, and the timeline table with its names; the TMLN reader
// and the preparation live beside them (sequence_lifecycle.h declares those).
// Invariants:
// - a timeline's moments are sorted by ascending step; its two arrays have one length;
// - an action entry is 0 (no action), a script index tagged with bit 0 (index * 2 + 1) or
//   the address of a CEvent the timeline owns;
// - nothing a moment's code removes (a CEvent, a whole timeline) is freed while moments
//   run: it waits until the CTimelineMomentScope around the moments ends, so the running
//   code and the pass's pointer stay valid.
#pragma once

#include <cstdint>
#include <vector>

class CTimeLine
{
  public:
    CTimeLine() = default;
    virtual ~CTimeLine();
    CTimeLine(const CTimeLine&) = delete;
    CTimeLine& operator=(const CTimeLine&) = delete;

    int32_t GetMomentCount() const { return int32_t(m_times.size()); }
    // The step of the moment at that position; 0 outside the list.
    int32_t GetMomentTime(int32_t position) const;
    // The moment's action entry (see the file comment); 0 outside the list.
    uintptr_t GetMomentEvent(int32_t position) const;
    // The moment whose step is exactly `time`; -1 when none.
    int32_t FindMoment(int32_t time) const;
    // The first moment at or after `time`; the moment count when none (0 without moments).
    int32_t FindMomentIndex(double time) const;
    // The last moment at or before `time`; -1 when none.
    int32_t FindLastMomentAtOrBefore(double time) const;

    // Inserts a moment running the script after every moment at or before `time`; nothing
    // when a moment at exactly that step exists.
    void AddMomentScript(int32_t time, int32_t script);
    // The moment at exactly `time` runs the script instead of its action; nothing when no
    // moment has that step.
    void SetMomentScript(int32_t time, int32_t script);
    // Takes the action of the moment at exactly `time` out: the later actions and steps move
    // down one, and the last moment keeps its step but runs nothing, so the count and the
    // last step stay.
    void ClearMoment(int32_t time);
    // Removes every moment.
    void Clear();
    // Replaces the moments by those of a TMLN record (its moment count, at offset 4 from
    // `record`, and the list after it), checked against the image and the CODE chunk. False
    // after reporting a malformed record; the timeline is then empty.
    bool Load(uint32_t record, int32_t index);
    // Prepares every moment's event in the moment's event context; false when one fails.
    bool Prepare(int32_t index);

  private:
    std::vector<uintptr_t> m_actions;
    std::vector<int32_t> m_times;
};

// While one lives, whatever timeline code removes is kept and destroyed when the last scope
// ends. The step's timeline pass opens one around each instance's moments.
class CTimelineMomentScope
{
  public:
    CTimelineMomentScope();
    ~CTimelineMomentScope();
    CTimelineMomentScope(const CTimelineMomentScope&) = delete;
    CTimelineMomentScope& operator=(const CTimelineMomentScope&) = delete;
};

// The table. Indexes are slots: an empty slot has neither timeline nor name.
// Null when the index names no timeline.
CTimeLine* TimeLine_Get(int32_t index);
bool TimeLine_Exists(int32_t index);
// Slots, empty ones included.
int32_t TimeLine_Count();
// Slots that hold a timeline.
int32_t TimeLine_CountLive();
// "<undefined>" when the index names no timeline.
const char* TimeLine_GetName(int32_t index);
// The first slot holding a timeline of exactly that name; -1 when none.
int32_t TimeLine_Find(const char* name);
// Appends an empty timeline named "__newtimeline<index>" and returns its index.
int32_t TimeLine_Add();
// Destroys the timeline; the later ones (and their names) move down one index and the last
// slot becomes empty, so the table keeps its length. False when the index names none.
bool TimeLine_Delete(int32_t index);

void TimeLine_RegisterBuiltins();
