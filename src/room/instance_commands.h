// instance_commands.h: the commands that create, copy, change, destroy, activate and
// deactivate instances, move to another room and end or restart the game; the built-ins
// of the "Game.." group call them, and so do layers, sequences and the rollback layer.
// Invariants: nothing is freed here. Destruction marks instances (the room removes them
// at the end of the step) and a room change only stores the pending room code.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;
class CSequenceInstance;
class KVObjectBase;

// Set when the active or deactivated instances of the room changed, so that the candidate
// list must be made again before its next use.
extern bool g_ActiveCandidatesStale;
extern bool g_DeactivatedCandidatesStale;
// transition_kind; a room change resets it.
extern int32_t g_TransitionKind;

// Creation: an owner's mark (the sequence instance that makes the instance, or null),
// pre-create event, the struct's variables, create event. A missing object raises
// "Creating instance for non-existing object: <index>"; null when nothing was made.
CInstance* Command_InstanceCreateDepth(int32_t object, float x, float y, int32_t depth, CSequenceInstance* owner,
                                       KVObjectBase* variables);
// A layer id that names no layer prints "Specified layer does not exist".
CInstance* Command_InstanceCreateLayer(int32_t object, float x, float y, int32_t layerId, CSequenceInstance* owner,
                                       KVObjectBase* variables);
// A name that names no layer raises an error.
CInstance* Command_InstanceCreateLayerByName(int32_t object, float x, float y, const char* layer,
                                             KVObjectBase* variables);
// instance_copy: a copy of self under a new id, with its creation events when asked.
CInstance* Command_InstanceCopy(KVObjectBase* self, bool performEvents);
// instance_change: the instance takes the object (with destroy, clean-up, pre-create and
// create events when asked); nothing when it has that object already.
void Command_InstanceChange(KVObjectBase* instance, int32_t object, bool performEvents);
// The same for every active instance whose shape holds the point.
void Command_PositionChange(float x, float y, int32_t object, bool performEvents);
// Destroys every active instance whose shape holds the point.
void Command_PositionDestroy(float x, float y);

// Destroys every active instance that the with-target names, with or without its destroy
// event; immediate ignores the rollback layer's deferral.
void Instance_Destroy(CInstance* self, CInstance* other, int32_t target, bool performEvent, bool immediate);

// The candidate lists of the activation built-ins: live instances of the room (active
// candidates) or deactivated ones. Without an action the list is answered, made again
// only when stale; with one, the action runs for each candidate instead.
using CandidateAction = void (*)(CInstance* instance, void* user);
const std::vector<CInstance*>& Instance_GetActiveCandidates(CandidateAction action = nullptr, void* user = nullptr);
const std::vector<CInstance*>& Instance_GetDeactivatedCandidates(CandidateAction action = nullptr,
                                                                 void* user = nullptr);

void Instance_ActivateAll();
// -1 and -2 self and other, -3 every deactivated instance, an id that instance, an object
// every deactivated instance of it or its descendants.
void Instance_ActivateObject(CInstance* self, CInstance* other, int32_t target);
void Instance_ActivateRegion(float left, float top, float width, float height, bool inside);
void Instance_DeactivateAll(CInstance* self, bool notMe);
void Instance_DeactivateObject(CInstance* self, CInstance* other, int32_t target);
// Boxes that touch the region count as inside it.
void Instance_DeactivateRegion(CInstance* self, float left, float top, float width, float height, bool inside,
                               bool notMe);

// Room navigation stores the pending room code. A room that does not exist raises
// "Unexisting room number: <index>" and leaves the code as it was; once the game is ending
// nothing moves it to a room again.
void Command_RoomGoto(int32_t index);
void Command_RoomRestart();
void Command_RoomGotoNext();
void Command_RoomGotoPrevious();
// Runs the game's end scripts once, then asks for the end of the game.
void Command_GameEnd();
void Command_GameRestart();
// game_end: with an exit code the stored one becomes it; then, unless the end scripts are
// running, "###game_end###<code>" and Command_GameEnd.
void Game_End(bool hasExitCode, int32_t exitCode);
