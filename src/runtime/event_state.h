// event_state.h: seam for the event dispatcher's state until the event machinery is built:
// which event runs, and the maps of the asynchronous event being dispatched. Built-in
// variables and error reports read it; the dispatcher saves and restores it around each run.
#pragma once

#include <cstdint>

struct SEventState
{
    int32_t eventType = 0;   // -2 room creation code, 100000 timeline moment, -1 shader compilation
    int32_t eventNumber = 0; // or the timeline's time step
    int32_t eventObject = 0; // object or timeline index
    int32_t room = 0;
    int32_t actionIndex = 0;
    bool relativeAction = false; // cleared while an event's code runs
    int32_t asyncMap = -1;       // -1 outside an asynchronous event
    int32_t eventDataMap = -1;   // -1 outside an event that carries data
};

extern SEventState g_EventState;
