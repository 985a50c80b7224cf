// event.h: the event identifiers and CEvent, one event handler of an object: the compiled
// code that runs for one (type, number) and the object that defines it.
// Invariant: a CEvent belongs to the object whose index is m_owner; other objects' event
// maps may point at it (inherited events) but never free it.
#pragma once

#include <cstdint>

class CCode;
class CInstance;

// Event types (games see these numbers as event_type).
enum EEventType : int32_t
{
    EVENT_CREATE = 0,
    EVENT_DESTROY = 1,
    EVENT_ALARM = 2,
    EVENT_STEP = 3,
    EVENT_COLLISION = 4, // number: the other object's index
    EVENT_KEYBOARD = 5,
    EVENT_MOUSE = 6,
    EVENT_OTHER = 7,
    EVENT_DRAW = 8,
    EVENT_KEYPRESS = 9,
    EVENT_KEYRELEASE = 10,
    EVENT_CLEANUP = 12,
    EVENT_GESTURE = 13,
    EVENT_PRECREATE = 14,
};

// The event type a timeline moment runs with; its event number is the moment's step.
constexpr int32_t kTimelineMomentEvent = 100000;

// Numbers of the other events (type 7) that the runtime raises itself.
constexpr int32_t kOtherUserEvent0 = 10; // user event n is 10 + n
constexpr int32_t kAsyncFirst = 60;
constexpr int32_t kAsyncLast = 75;
constexpr int32_t kAsyncHttp = 62;
constexpr int32_t kAsyncNotDelivered = 65; // answered by contexts that raise nothing

// The event map key: the type above the number, which is sign-extended.
constexpr int64_t Event_Key(int32_t type, int32_t number)
{
    return int64_t((uint64_t(uint32_t(type)) << 32) | uint64_t(int64_t(number)));
}

class CEvent
{
  public:
    explicit CEvent(int32_t owner) : m_owner(owner) {}
    ~CEvent(); // frees the code object
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    // Builds the code object of CODE entry `codeIndex` when the game has compiled code.
    bool LoadCode(int32_t codeIndex);
    bool Prepare() { return true; }
    // Runs the code with argument_relative cleared; raises what the code raises.
    bool Execute(CInstance* self, CInstance* other);

    CCode* m_pCode = nullptr; // null: the event runs nothing
    int32_t m_owner;          // index of the object that defines the event
};
