// event_names.h: the texts that name events in error reports ("Keyboard Event for F1 Key").
// Each answer lives in a buffer of this module that the next call of the same function
// overwrites (main thread only).
#pragma once

#include <cstdint>

const char* Event_GetName(int32_t type, int32_t number);
const char* Event_GetKeyName(int32_t key);
const char* Event_GetMouseName(int32_t number);
const char* Event_GetOtherName(int32_t number);
const char* Event_GetAsyncName(int32_t number);
