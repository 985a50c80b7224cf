// event_builtins.h: built-ins of the "Misc.." group that run events on demand, read and set
// the running instance's alarms, ask about extension packages and define and call native
// functions directly; and four plain services that the engine service table of native
// extensions hands out.
#pragma once

#include <cstdint>

struct RValue;

// The group's rows in their places of the "Misc.." order: the event and external rows
// first, the alarm rows after the debug rows, the extension rows last.
void Event_RegisterEventBuiltins();
void Event_RegisterAlarmBuiltins();
void Event_RegisterExtensionBuiltins();

// For native extensions (never raise): the package's version, an option's typed value,
// and that value as a double or a text. A text stays valid until the calling thread asks
// for the next one.
const char* Extension_GetVersionString(const char* extension) noexcept;
void Extension_GetOptionValueByName(const char* extension, const char* option, RValue* result) noexcept;
double Extension_GetOptionReal(const char* extension, const char* option) noexcept;
const char* Extension_GetOptionString(const char* extension, const char* option) noexcept;
