// net_lifecycle.h: the calls that start-up, the game step and shutdown make into the
// networking subsystem.
#pragma once

// Clears the socket table and registers the network built-ins (group "Networking..").
void Network_RegisterBuiltins();
// The network pass of the game step: completes connects, reads every socket and server,
// posts their events, then runs the reliable layer's timers.
void Network_Tick();
// Frees every socket and server of the table, stops the HTTP workers and forgets the
// pending request contexts.
void Network_Shutdown();
