// other_targets.h: the built-ins that only other targets implement (consoles, stores, phone
// and store-app services), each bound to a stub with a fixed answer so that a game made for
// any target runs here. The stubs ignore their arguments; they are registered as taking any
// number, since the count of the target that implements each is not known here.
#pragma once

// The "Kivo.." group's stub names.
void OtherTargets_RegisterBuiltins();
// The Windows 8 names, then the Universal Windows Platform names; each call leaves a line
// on the debug console.
void Win8_RegisterBuiltins();
