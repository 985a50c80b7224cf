// net_lifecycle.cpp: seams; see net_lifecycle.h.
#include "net/net_lifecycle.h"

void Network_RegisterBuiltins()
{
}

void Network_Shutdown()
{
}

void HTTP_Tick()
{
}
