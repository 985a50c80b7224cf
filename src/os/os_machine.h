// os_machine.h: the identity and the settings of the machine the player runs on.
#pragma once

#include <string>

// A stable text that differs between machines; empty when the system offers none.
std::string OsMachine_GetId();
// The operating system's version as major × 65536 + minor; -1 when it cannot be read.
int OsMachine_GetVersion();
// The user's language as an ISO 639 name ("en") and country as an ISO 3166 name ("US");
// empty when the user's settings name none.
std::string OsMachine_GetLanguage();
std::string OsMachine_GetRegion();
// Whether a network interface other than loopback is up and has an address.
bool OsMachine_IsNetworkConnected();
