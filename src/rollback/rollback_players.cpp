// rollback_players.cpp: see rollback_players.h.
#include "rollback/rollback_players.h"

#include "draw/sprite.h"
#include "platform/console.h"
#include "rollback/rollback_context.h"
#include "rollback/rollback_reference_walker.h"
#include "room/instance.h"
#include "room/layer_store.h"
#include "room/room.h"
#include "runtime/event.h"
#include "runtime/event_dispatch.h"
#include "runtime/object_resource.h"
#include "runtime/run_state.h"
#include "value/held_value.h"
#include "value/object.h"
#include "vm/vm_error.h"

#include <string>
#include <vector>

namespace {

// Turns the table of connected players into instances in the current room and supplies what
// scripts can learn about each player. Names, avatars and account data come from the context's
// playerInfo records and preferences from its prefs, and both are set on an instance before its
// create events run. The listener calls the reference check and then the creation when the session
// starts running, after it has filled the player table. Until then Rollback_IsReadyToStart holds
// the start back while an avatar is not ready.
constexpr const char* kDefaultPlayerLayer = "Instances";

bool NamesLocalPlayers()
{
    // With one player, or in a sync test, every player is on this machine, so a missing record is
    // expected and not an error.
    const RollbackContext& c = g_RollbackContext;
    return c.numPlayers == 1 || c.mode == ERollbackMode::SyncTest;
}

// The player's name; a player without a record is named only where all players are local.
std::string PlayerName(int32_t player, const RollbackPlayerInfo* info)
{
    if (info != nullptr) return info->name;
    if (!NamesLocalPlayers()) KVError("Failed to get user info for player_id %d.", player);
    // Player 1 without a record becomes "local player 1", while Rollback_AddLocalPlayerInfo names
    // its record "player 1".
    return "local player " + std::to_string(player);
}

const RollbackPlayerInfo* FindInfo(int32_t player)
{
    // Uses find and not the index operator, which would add an empty record and make an unknown
    // player look known.
    const auto it = g_RollbackContext.playerInfo.find(player);
    return it != g_RollbackContext.playerInfo.end() ? &it->second : nullptr;
}

// The members both the player instances and rollback_get_info carry from the record.
void AddInfoMembers(KVObjectBase* target, const RollbackPlayerInfo* info)
{
    // A missing record is replaced by a default one, so the same four members are present for
    // every player.
    static const RollbackPlayerInfo kNone;
    if (info == nullptr) info = &kNone;
    target->AddString("player_avatar_url", info->avatarUrl.c_str(), RVF_DEFAULT);
    target->AddInt("player_avatar_sprite", info->avatarSprite, RVF_DEFAULT);
    target->AddString("player_type", info->guest ? "Guest" : "User", RVF_DEFAULT);
    target->AddString("player_user_id", info->userId.c_str(), RVF_DEFAULT);
}

void SetPlayerVariables(CInstance* instance, int32_t player)
{
    const RollbackContext& c = g_RollbackContext;
    const RollbackPlayerInfo* info = FindInfo(player);
    instance->AddString("player_name", PlayerName(player, info).c_str(), RVF_DEFAULT);
    instance->AddInt("player_id", player, RVF_DEFAULT);
    instance->AddBool("player_local", player == c.localPlayerId, RVF_DEFAULT);
    AddInfoMembers(instance, info);
    SHeldValue prefs;
    const auto it = c.prefs.find(player);
    if (it != c.prefs.end()) Rollback_DeserializePrefs(it->second, &prefs.value);
    // Added even when no preferences have arrived, so the variable exists on every player
    // instance.
    instance->AddRValue("player_prefs", &prefs.value, RVF_DEFAULT);
}

} // namespace

void Rollback_AddLocalPlayerInfo(int32_t player, bool guest)
{
    // Creates the record or overwrites the one already there; each field is set anew, so nothing
    // of an earlier player remains.
    RollbackPlayerInfo& info = g_RollbackContext.playerInfo[player];
    info.name = "player " + std::to_string(player);
    info.avatarUrl.clear();
    info.guest = guest;
    info.userId.clear();
    info.avatarSprite = Sprite_AddEmpty();
    Sprite_CreateCircle(info.avatarSprite);
}

KVObjectBase* Rollback_GetPlayerInfo(int32_t player)
{
    KVObjectBase* result = Rollback_NewStruct();
    // With 2 players the valid ids are 0 and 1; for others the struct carries no members.
    if (player < 0 || player >= g_RollbackContext.numPlayers) {
        KVError("Info player_id %d is out of range.", player);
        return result;
    }
    const RollbackPlayerInfo* info = FindInfo(player);
    result->AddString("player_name", PlayerName(player, info).c_str(), RVF_DEFAULT);
    AddInfoMembers(result, info);
    return result;
}

void Rollback_CreatePlayerObjects()
{
    RollbackContext& c = g_RollbackContext;
    g_DebugConsole->Output("Creating %d player objects in room.\n", int32_t(c.players.size()));
    // -1 means that no player object was defined: the game makes its own, and the table entries
    // keep their -1.
    if (c.playerObject == -1) {
        g_DebugConsole->Output("If player objects are created manually, make sure they are managed or "
                               "multiplayer may not work correctly.\n");
        return;
    }
    if (!Object_Exists(c.playerObject)) {
        g_DebugConsole->Output("Could not find the provided player object: %d.\n", c.playerObject);
        return;
    }
    CRoom* room = g_Run.currentRoom;
    const char* layerName = c.playerLayerName.empty() ? kDefaultPlayerLayer : c.playerLayerName.c_str();
    CLayer* layer = room != nullptr ? Layer_FindByName(room, layerName) : nullptr;
    if (layer == nullptr) {
        KVError("Could not get the layer to create players. You should pass layer name to the "
                "rollback_define_player function or create Instances layer.");
        return;
    }
    // The ids are copied first because the create events below run game code that may change the
    // table, which would upset a loop over it.
    std::vector<int32_t> players;
    for (const auto& [player, instanceId] : c.players)
        players.push_back(player);
    for (const int32_t player : players) {
        CInstance* instance = room->CreateInstanceOnLayer(0, 0, layer, c.playerObject);
        if (instance == nullptr) continue;
        // Stored before the events run, so game code can already look the instance up;
        // PeerDisconnected later destroys it by this id.
        c.players[player] = instance->m_id;
        if ((instance->m_instanceFlags & INSTF_MANAGED) == 0)
            KVError("Player objects must be managed when running multiplayer games.");
        // Must precede both events, so that pre-create and create code can read player_id and the
        // other variables.
        SetPlayerVariables(instance, player);
        Event_Perform(instance, instance, EVENT_PRECREATE, 0);
        Event_Perform(instance, instance, EVENT_CREATE, 0);
        // Set only after both events have run.
        instance->m_instanceFlags |= INSTF_CREATED;
    }
}

void Rollback_CheckPersistentReferences()
{
    Rollback_WalkPersistentReferences();
}

bool Rollback_IsReadyToStart()
{
    for (const auto& [player, instanceId] : g_RollbackContext.players) {
        const RollbackPlayerInfo* info = FindInfo(player);
        const CSprite* sprite = info != nullptr ? Sprite_Get(info->avatarSprite) : nullptr;
        // An avatar that is missing or still 1 by 1 counts as not loaded and holds the start; 64
        // by 64 passes. An empty table is ready at once.
        if (sprite == nullptr || (sprite->m_width == 1 && sprite->m_height == 1)) return false;
    }
    return true;
}
