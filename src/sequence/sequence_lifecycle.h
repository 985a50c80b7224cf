// sequence_lifecycle.h: Sequences, animation curves and timelines:
// the calls that start-up, the chunk dispatch and shutdown make into this subsystem.
// A reader never fails a valid file.
#pragma once

#include <cstdint>

class CRoom;

// Timelines (timeline.cpp): the table emptied before the chunk pass, the TMLN reader (false
// after reporting a malformed chunk), each moment's event prepared, and the table freed.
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
// Turns the legacy sequence list of a room record (a count, then that many sequence
// indices; the list lies inside the image) into a layer "Sequence" of sequence elements.
void SequenceManager_AddRoomSequences(CRoom* room, const uint8_t* list);
// Runs one event script of the sequence instance with that id (type 0 create, 1 destroy,
// 12 clean-up, 3 step); nothing for an id that names none.
void SequenceManager_PerformInstanceEvent(int32_t id, int32_t type, int32_t number);
// A sequence instance for a layer element (its sequence, head position and speed scale);
// its id, or -1 when none could be made. Its create event is the caller's to run once the
// element holds the id and the room lists the element.
int32_t SequenceManager_CreateLayerInstance(int32_t sequenceIndex, float headPosition, float speedScale);
// Destroys a sequence instance by id: its clean-up event, then its removal.
void SequenceManager_DestroyInstance(int32_t id);
// The game step's sequence passes: every sequence instance advances, the broadcast
// messages of sprite and sequence animations are delivered, then forgotten.
void Sequence_UpdateAll();
void Sprite_DispatchMessageEvents();
void SequenceMessages_Clear();
// Sprite animation timed by the sprite's own sequence: the instance's head moves on, the
// sprite-frames track gives its image index, crossed message events are queued unless
// `quiet`, and the animation end event runs when the head wrapped.
class CInstance;
void Sequence_AdvanceSpriteFrames(CInstance* instance, bool quiet);
