// sequence_lifecycle.h: Sequences, animation curves and timelines:
// the calls that start-up, the chunk dispatch and shutdown make into this subsystem.
// Each body is a seam that reads and does nothing until the subsystem's own module takes
// the function over; a reader never fails a valid file.
#pragma once

#include <cstdint>

class CRoom;

void TimeLine_Init();
bool TMLN_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);
bool ACRV_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);
bool SEQN_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);
bool TimeLine_Prepare();
bool Sequence_Prepare();
void Sequence_FreeAll();
void TimeLine_FreeAll();
// Runs the event scripts of the room's sequence instances for step (3, 0/1/2) and async
// (7, kind) events.
void SequenceManager_PerformRoomEvent(CRoom* room, int32_t type, int32_t number);
// Takes the legacy sequence list of a room record (a count, then the offsets of the
// sequence records; the list itself lies inside the image).
void SequenceManager_AddRoomSequences(CRoom* room, const uint8_t* list);
// Destroys a sequence instance by id: its clean-up event, then its removal.
void SequenceManager_DestroyInstance(int32_t id);
