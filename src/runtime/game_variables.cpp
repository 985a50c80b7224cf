// game_variables.cpp: see game_variables.h.
#include "runtime/game_variables.h"

#include <cstring>
#include <string>

#include "os/os_process.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "platform/platform_services.h"
#include "platform/timing.h"
#include "room/instance.h"
#include "room/instance_commands.h"
#include "room/room.h"
#include "room/room_table.h"
#include "runtime/date_builtins.h"
#include "runtime/event.h"
#include "runtime/event_dispatch.h"
#include "runtime/game_paths.h"
#include "runtime/gen8.h"
#include "runtime/room_flow.h"
#include "runtime/run_state.h"
#include "runtime/run_timing.h"
#include "runtime/window_services.h"
#include "value/ref_string.h"
#include "value/rvalue.h"
#include "vm/debug_overlay.h"
#include "vm/variable_builtin.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

namespace {

// Getters and setters behind the running game's built-in variables. A getter hands one value back
// through result, and a setter converts value and stores it in the current room, in g_Run or in a
// shared global such as the game timer. The instance argument goes unused throughout, and the
// array index matters to instance_id alone. Setters answer true, except when room_speed refuses
// its value. Run_GetStepRate and Variable_InitWorkingDirectory serve other code as well: the first
// backs the room_speed getter, and the second fills the folder that working_directory reads.
constexpr int32_t kOtherNoMoreLives = 6;
constexpr int32_t kOtherNoMoreHealth = 9;
// Read from instance_id when there is no instance to name. It differs from the -1 that the numeric
// room rows give without a room.
constexpr int32_t kNoInstance = -4;

// Null while no room runs, so callers test it before they follow the pointer.
CRoom* Room()
{
    return g_Run.currentRoom;
}

bool ReturnText(RValue* result, const char* text)
{
    RValue_SetString(result, text);
    return true;
}

// A folder as the folder rows read it: with a separator at its end, "" staying "".
bool ReturnFolder(RValue* result, std::string folder)
{
    // Either separator counts as an ending: "saves/" stays as it is, while "saves" becomes
    // "saves\". The empty test must come first, because back() on an empty string is undefined.
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '\\';
    return ReturnText(result, folder.c_str());
}

// The caption becomes the string's record (shared); other values leave it.
void SetCaption(RefString** caption, const RValue* value)
{
    // Checked before value->str is touched, since that member holds a string record only for this
    // kind.
    if (RValue_Kind(*value) != VALUE_STRING) return;
    RefString* record = value->str;
    // The new record is retained before the old one is released. When a caption is assigned its
    // own record, the other order could drop the last reference and leave a dangling pointer.
    if (record != nullptr) record->IncRef();
    if (*caption != nullptr) (*caption)->DecRef();
    *caption = record;
}

bool ReturnCaption(RValue* result, const RefString* caption)
{
    RValue_SetStringRecord(result, caption);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Room

bool GV_Room(CInstance*, int32_t, RValue* result)
{
    // Reads the index of the running room, which the setter below does not touch itself; it only
    // hands the request to Command_RoomGoto.
    return Variable_ReturnReal(result, g_RunRoomIndex);
}

bool SV_Room(CInstance*, int32_t, const RValue* value)
{
    Command_RoomGoto(Variable_ToRounded(value));
    return true;
}

bool GV_RoomFirst(CInstance*, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, Room_First());
}

bool GV_RoomLast(CInstance*, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, Room_Last());
}

bool GV_TransitionKind(CInstance*, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, g_TransitionKind);
}

// Room transitions are not drawn: the kind is taken, reported and put back to 0.
bool SV_TransitionKind(CInstance*, int32_t, const RValue* value)
{
    g_TransitionKind = Variable_ToRounded(value);
    g_DebugConsole->Output(
        "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn "
        "SV_TransitionKind() .\n");
    // Reset after the message, so whatever number was written, this setter leaves 0 for the next
    // read.
    g_TransitionKind = 0;
    return true;
}

bool GV_TransitionSteps(CInstance*, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, 0);
}

// The write is accepted and dropped, which keeps games that assign the variable running; the
// getter above gives 0 regardless.
bool SV_TransitionSteps(CInstance*, int32_t, const RValue*)
{
    return true;
}

bool GV_InstanceCount(CInstance*, int32_t, RValue* result)
{
    // -1 tells "no room" apart from a room with no active instances, which gives 0.
    return Variable_ReturnReal(result, Room() != nullptr ? Room()->m_active.m_count : -1);
}

bool GV_InstanceId(CInstance*, int32_t arrayIndex, RValue* result)
{
    const CRoom* room = Room();
    // Covers a missing room and both ends of the range: with 3 active instances, indices 0 to 2
    // pass, and -1 or 3 read as -4.
    if (room == nullptr || arrayIndex < 0 || arrayIndex >= room->m_active.m_count)
        return Variable_ReturnReal(result, kNoInstance);
    const CInstance* instance = room->m_active.m_pFirst;
    // The active list is linked, so index i costs i steps from the first instance. Reading all ids
    // of 100 instances one by one takes 0 + 1 + ... + 99 = 4950 steps. The null test ends the walk
    // if the list is shorter than its count, and the result is then -4.
    for (int32_t i = 0; i < arrayIndex && instance != nullptr; ++i)
        instance = instance->m_pRoomNext;
    return Variable_ReturnReal(result, instance != nullptr ? instance->m_id : kNoInstance);
}

bool GV_RoomWidth(CInstance*, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, Room() != nullptr ? Room()->m_width : -1);
}

bool SV_RoomWidth(CInstance*, int32_t, const RValue* value)
{
    // Converted before the room test, so the conversion runs even when there is no room to take
    // the width.
    const int32_t width = Variable_ToRounded(value);
    if (Room() != nullptr) Room()->m_width = width;
    return true;
}

bool GV_RoomHeight(CInstance*, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, Room() != nullptr ? Room()->m_height : -1);
}

bool SV_RoomHeight(CInstance*, int32_t, const RValue* value)
{
    const int32_t height = Variable_ToRounded(value);
    if (Room() != nullptr) Room()->m_height = height;
    return true;
}

bool GV_RoomCaption(CInstance*, int32_t, RValue* result)
{
    return ReturnText(result, Room() != nullptr ? Room()->m_caption.c_str() : "");
}

bool SV_RoomCaption(CInstance*, int32_t, const RValue* value)
{
    CRoom* room = Room();
    if (room == nullptr) return true;
    // The kind must be tested first, then the record, then its text, as each test makes the next
    // one valid. Failing any of them empties the room caption, unlike the score, lives and health
    // captions, which ignore a value that is not a string.
    const bool text =
        RValue_Kind(*value) == VALUE_STRING && value->str != nullptr && value->str->Text() != nullptr;
    room->m_caption = text ? value->str->Text() : "";
    return true;
}

bool GV_RoomSpeed(CInstance*, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, Run_GetStepRate());
}

bool SV_RoomSpeed(CInstance*, int32_t, const RValue* value)
{
    // The test uses the rounded value, so 0.3 counts as 0 and is refused. A refused write raises
    // the error, returns false and leaves the speed alone.
    if (Variable_ToRounded(value) <= 0) {
        KVError("Trying to set the room speed to a value <= 0.");
        return false;
    }
    // The same split as in Run_GetStepRate, so a write lands where the next read looks; change the
    // two together. Writing 30.6 passes 30.6 to the timer under major version 2, but stores 30 in
    // the room otherwise.
    if (g_GameHeader.majorVersion2)
        g_GameTimer.SetFPS(Variable_ToNumber(value));
    else if (Room() != nullptr)
        Room()->m_speed = Variable_ToTruncated(value);
    return true;
}

bool GV_RoomPersistent(CInstance*, int32_t, RValue* result)
{
    // Three answers: 1 or 0 for the room's flag, and -1 when no room runs.
    return Variable_ReturnReal(result, Room() != nullptr ? (Room()->m_persistent ? 1 : 0) : -1);
}

bool SV_RoomPersistent(CInstance*, int32_t, const RValue* value)
{
    const bool persistent = Variable_ToFlag(value);
    if (Room() != nullptr) Room()->m_persistent = persistent;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Game

bool GV_Score(CInstance*, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, g_Run.score);
}

bool SV_Score(CInstance*, int32_t, const RValue* value)
{
    g_Run.score = Variable_ToRounded(value);
    return true;
}

bool GV_Lives(CInstance*, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, g_Run.lives);
}

bool SV_Lives(CInstance*, int32_t, const RValue* value)
{
    // The old value is kept so that only the crossing fires: 1 to 0 runs the event, 0 to -1 does
    // not. Because the new value is stored first, a handler that sets lives back to 3 starts from
    // 0 or below and does not fire the event again.
    const int32_t old = g_Run.lives;
    g_Run.lives = Variable_ToRounded(value);
    if (old > 0 && g_Run.lives <= 0) Event_PerformAll(EVENT_OTHER, kOtherNoMoreLives);
    return true;
}

bool GV_Health(CInstance*, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, g_Run.health);
}

bool SV_Health(CInstance*, int32_t, const RValue* value)
{
    const double old = g_Run.health;
    g_Run.health = Variable_ToNumber(value);
    // Health is taken without rounding, so a drop from 10 to 0.4 does not fire, whereas lives set
    // to 0.4 would round to 0 and fire.
    if (old > 0 && g_Run.health <= 0) Event_PerformAll(EVENT_OTHER, kOtherNoMoreHealth);
    return true;
}

bool GV_GameId(CInstance*, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, g_GameHeader.gameId);
}

bool GV_GameDisplayName(CInstance*, int32_t, RValue* result)
{
    // The flag decides, not the text: a display name that is present but empty is returned empty,
    // and the fixed text appears only when the header has no name.
    return ReturnText(result,
                      g_GameHeader.hasDisplayName ? g_GameHeader.displayName.c_str() : "Made with Varnix");
}

bool GV_GameProjectName(CInstance*, int32_t, RValue* result)
{
    return ReturnText(result, g_GameHeader.projectName.c_str());
}

bool GV_GameSaveId(CInstance*, int32_t, RValue* result)
{
    return ReturnFolder(result, Platform_GetSavePrePend());
}

bool GV_WorkingDirectory(CInstance*, int32_t, RValue* result)
{
    return ReturnFolder(result, GamePaths_GetWorkingDirectory());
}

bool GV_TempDirectory(CInstance*, int32_t, RValue* result)
{
    char* folder = Platform_GetTempDirectory();
    // The folder is copied before it is freed, since this method has to release the platform's
    // buffer itself. A null folder becomes "", which ReturnFolder leaves without a separator.
    std::string text = folder != nullptr ? folder : "";
    MemoryManager::Free(folder);
    return ReturnFolder(result, std::move(text));
}

bool GV_ProgramDirectory(CInstance*, int32_t, RValue* result)
{
    // The temporary path string lives until the end of this statement, long enough for the call.
    // The returned buffer is then copied and freed as in GV_TempDirectory.
    char* folder = Filename_Path(OsProcess_ExePath().c_str(), true);
    std::string text = folder != nullptr ? folder : "";
    MemoryManager::Free(folder);
    return ReturnFolder(result, std::move(text));
}

bool GV_CursorSprite(CInstance*, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, g_Run.cursorSprite);
}

bool SV_CursorSprite(CInstance*, int32_t, const RValue* value)
{
    g_Run.cursorSprite = Variable_ToRounded(value);
    return true;
}

bool GV_ShowScore(CInstance*, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, g_Run.showScore ? 1 : 0);
}

bool SV_ShowScore(CInstance*, int32_t, const RValue* value)
{
    g_Run.showScore = Variable_ToFlag(value);
    // Set on every write, including one that turns showScore off.
    g_Run.scoreFlag = true;
    return true;
}

bool GV_ShowLives(CInstance*, int32_t, RValue* result)
{
    // livesFlag holds the shown state itself. It is the counterpart of showScore and showHealth,
    // not of scoreFlag.
    return Variable_ReturnReal(result, g_Run.livesFlag ? 1 : 0);
}

bool SV_ShowLives(CInstance*, int32_t, const RValue* value)
{
    g_Run.livesFlag = Variable_ToFlag(value);
    return true;
}

bool GV_ShowHealth(CInstance*, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, g_Run.showHealth ? 1 : 0);
}

bool SV_ShowHealth(CInstance*, int32_t, const RValue* value)
{
    g_Run.showHealth = Variable_ToFlag(value);
    return true;
}

bool GV_CaptionScore(CInstance*, int32_t, RValue* result)
{
    return ReturnCaption(result, g_Run.scoreCaption);
}

bool SV_CaptionScore(CInstance*, int32_t, const RValue* value)
{
    // Passes the address of the global so that SetCaption can swap the record and settle both
    // reference counts.
    SetCaption(&g_Run.scoreCaption, value);
    return true;
}

bool GV_CaptionLives(CInstance*, int32_t, RValue* result)
{
    return ReturnCaption(result, g_Run.livesCaption);
}

bool SV_CaptionLives(CInstance*, int32_t, const RValue* value)
{
    SetCaption(&g_Run.livesCaption, value);
    return true;
}

bool GV_CaptionHealth(CInstance*, int32_t, RValue* result)
{
    return ReturnCaption(result, g_Run.healthCaption);
}

bool SV_CaptionHealth(CInstance*, int32_t, const RValue* value)
{
    SetCaption(&g_Run.healthCaption, value);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Display, time and mouse

bool GV_MouseX(CInstance*, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, Window_GetMouseRoomX(0));
}

bool GV_MouseY(CInstance*, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, Window_GetMouseRoomY(0));
}

bool GV_Fps(CInstance*, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, g_FPS);
}

bool GV_FpsReal(CInstance*, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, DebugOverlay_FrameRate());
}

bool GV_CurrentTime(CInstance*, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, double(Timing_GetTime() / 1000));
}

namespace {

// One field of the date now; 0 when the platform cannot break the time down.
bool ReturnDateField(RValue* result, int std::tm::*field, int offset)
{
    std::tm now{};
    // The offset is added only on success, so a failed year reads 0 and not 1900.
    return Variable_ReturnReal(result, Date_Now(&now) ? double(now.*field + offset) : 0.0);
}

} // namespace

bool GV_CurrentYear(CInstance*, int32_t, RValue* result)
{
    // tm_year counts from 1900, so a stored 124 reads as 2024.
    return ReturnDateField(result, &std::tm::tm_year, 1900);
}

bool GV_CurrentMonth(CInstance*, int32_t, RValue* result)
{
    // tm_mon runs from 0 to 11; adding 1 makes January read as 1.
    return ReturnDateField(result, &std::tm::tm_mon, 1);
}

bool GV_CurrentDay(CInstance*, int32_t, RValue* result)
{
    return ReturnDateField(result, &std::tm::tm_mday, 0);
}

bool GV_CurrentWeekday(CInstance*, int32_t, RValue* result)
{
    // Passed on as the C library has it: 0 is Sunday and 6 is Saturday.
    return ReturnDateField(result, &std::tm::tm_wday, 0);
}

bool GV_CurrentHour(CInstance*, int32_t, RValue* result)
{
    return ReturnDateField(result, &std::tm::tm_hour, 0);
}

bool GV_CurrentMinute(CInstance*, int32_t, RValue* result)
{
    return ReturnDateField(result, &std::tm::tm_min, 0);
}

bool GV_CurrentSecond(CInstance*, int32_t, RValue* result)
{
    return ReturnDateField(result, &std::tm::tm_sec, 0);
}

bool GV_ApplicationSurface(CInstance*, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, g_Run.appSurfaceId);
}

// No anti-aliasing levels are recorded.
bool GV_DisplayAa(CInstance*, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, 0);
}

bool GV_DeltaTime(CInstance*, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, double(g_FrameDelta));
}

bool GV_WebglEnabled(CInstance*, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, 1);
}

double Run_GetStepRate()
{
    // majorVersion2 comes from the header, so the answer is meaningful only after Header_PreRead
    // has run.
    if (g_GameHeader.majorVersion2) return g_GameTimer.GetFPS();
    return Room() != nullptr ? Room()->m_speed : -1;
}

void Variable_InitWorkingDirectory(const char* gameFilePath)
{
    // A directory chosen earlier wins over the game file's folder.
    if (GamePaths_GetWorkingDirectory()[0] != '\0') return;
    // A forward slash takes precedence even when a backslash comes later: "C:\games/data\a.bin"
    // gives "C:\games/".
    const char* separator = std::strrchr(gameFilePath, '/');
    if (separator == nullptr) separator = std::strrchr(gameFilePath, '\\');
    if (separator == nullptr) {
        GamePaths_SetWorkingDirectory(nullptr);
        return;
    }
    // The extra 1 keeps the separator: in "games/a.bin" it sits at index 5, so 6 characters are
    // copied, giving "games/".
    const std::string folder(gameFilePath, size_t(separator - gameFilePath) + 1);
    GamePaths_SetWorkingDirectory(folder.c_str());
    const std::string line(73, '#');
    g_DebugConsole->Output("%s\n", line.c_str());
    // Reads the stored directory back, so the console shows the one in effect and not the local
    // copy.
    g_DebugConsole->Output("####!!!!$$$$$$ pwd - %s\n", GamePaths_GetWorkingDirectory());
    g_DebugConsole->Output("%s\n", line.c_str());
}
