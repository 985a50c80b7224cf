// debug_game_data.cpp: the debugger's view of the game: the game-data reply, the value and
// instance encodings, and the read commands.
#include "vm/debug_game_data.h"

#include <algorithm>
#include <cstring>
#include <malloc.h>
#include <vector>

#include "draw/sprite.h"
#include "draw/draw_state.h"
#include "ds/ds_pool.h"
#include "extension/extension_lifecycle.h"
#include "gfx/render_state_manager.h"
#include "gfx/surface.h"
#include "gfx/texture.h"
#include "net/packet_protocol.h"
#include "net/socket.h"
#include "physics/physics_variables.h"
#include "platform/buffer.h"
#include "platform/buffer_table.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "room/bounding_box.h"
#include "room/instance.h"
#include "room/room.h"
#include "room/room_table.h"
#include "runtime/event.h"
#include "runtime/game_file.h"
#include "runtime/object_resource.h"
#include "runtime/run_state.h"
#include "runtime/run_timing.h"
#include "sequence/timeline.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/property_storage.h"
#include "value/ref_string.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/code.h"
#include "vm/code_verifier.h"
#include "vm/debug_ds_commands.h"
#include "vm/debug_network_interface.h"
#include "vm/frames.h"
#include "vm/function_table.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/profiler.h"
#include "vm/script.h"
#include "vm/stack_slots.h"
#include "vm/variable_ids.h"
#include "vm/variable_instructions.h"
#include "vm/vm_error.h"

namespace {

// Serialises the running game for the debugger and evaluates the expressions it sends.
// Debug_SendGameData sends the mostly static tables in tagged sections, and Debug_ReadCommand
// routes later requests to the Write functions, which read an SDebugRequest and append to the
// reply buffer. Lists whose length is not known beforehand reserve a count word and patch it
// afterwards. Sending the names also sets g_NameBound, which decides whether later instance
// replies can refer to a variable by id alone. Watches and conditions are copied, linked by name,
// verified and only then run.
constexpr uint32_t kSectionVersion = 0x5645525F;   // 'VER_'
constexpr uint32_t kSectionCode = 0x434F4445;      // 'CODE'
constexpr uint32_t kSectionObjects = 0x4F424A5F;   // 'OBJ_'
constexpr uint32_t kSectionScripts = 0x53435254;   // 'SCRT'
constexpr uint32_t kSectionFunctions = 0x46554E43; // 'FUNC'
constexpr uint32_t kSectionRoomCode = 0x43434F44;  // 'CCOD'
constexpr uint32_t kSectionTimelines = 0x544D4C4E; // 'TMLN'
constexpr uint32_t kGameDataVersion = 17;
// WriteObjects sends exactly this many event groups per object, so the reader relies on the
// number. An event whose type is 15 or more falls in no group.
constexpr int32_t kEventTypeCount = 15;
constexpr uint32_t kMissing = 0xFFFFFFFFu;

// Variable ids below this bound are sent without a name. It is 0 until the game data is written,
// and then ids from 0 upwards carry their names.
int32_t g_NameBound = 0;

void Write(IBuffer* out, const void* bytes, int count)
{
    out->WriteBytes(bytes, 1, count);
}

uint64_t AddressOf(const void* pointer)
{
    return uint64_t(reinterpret_cast<uintptr_t>(pointer));
}

// Gives 0 when there is no code or no buffer, so callers can pass a null code without testing it
// first.
uint64_t BytecodeAddress(const CCode* code)
{
    return code != nullptr && code->m_buffer != nullptr ? AddressOf(code->m_buffer->m_code) : 0;
}

// Calls write(id, value) for every set property of the object's own map, in map order;
// write answers whether it wrote an entry. Returns the number written.
template <typename F> uint32_t ForEachSetProperty(const KVObjectBase* object, F write)
{
    if (object == nullptr || object->m_properties == nullptr) return 0;
    CPropertyMap& map = *object->m_properties;
    uint32_t count = 0;
    for (int slot = 0; slot < map.Capacity(); ++slot) {
        if (!map.IsUsed(slot)) continue;
        const auto& element = map.Slot(slot);
        // The tests run in order, so write is called only with a present, set value. It must
        // return true exactly when it has appended a complete entry, because callers patch the
        // returned number into the reply as the entry count.
        if (element.value != nullptr && RValue_Kind(*element.value) != VALUE_UNSET &&
            write(element.key, *element.value))
            ++count;
    }
    return count;
}

void WriteFlag(IBuffer* out, bool on)
{
    DebugOut_U32(out, on ? 1 : 0);
}

// ---- Game data ---------------------------------------------------------------------------

void WriteCodeList(IBuffer* out)
{
    DebugOut_U32(out, kSectionCode);
    // The length of the linked list is unknown until it has been walked, so the count word is
    // reserved here and filled in after the loop.
    const int32_t at = DebugOut_Placeholder(out);
    uint32_t count = 0;
    for (CCode* code = Code_ListHead(); code != nullptr; code = code->m_next, ++count) {
        DebugOut_U32(out, uint32_t(code->m_index));
        Debug_WriteString(out, code->m_name);
    }
    DebugOut_Patch(out, at, count);
    g_DebugConsole->Output("%d code buffers added (%d)\n", int(count), int(out->m_position));
}

void WriteObjects(IBuffer* out)
{
    DebugOut_U32(out, kSectionObjects);
    const int32_t at = DebugOut_Placeholder(out);
    uint32_t count = 0;
    for (int32_t i = 0; i < Object_Count(); ++i) {
        CObjectResource* object = Object_Get(i);
        // Empty slots are left out and not counted, so the reader must use the m_index in each
        // record and not the record's position.
        if (object == nullptr) continue;
        ++count;
        DebugOut_U32(out, uint32_t(object->m_index));
        DebugOut_U32(out, object->m_flags);
        DebugOut_U32(out, uint32_t(object->m_spriteIndex));
        DebugOut_U32(out, uint32_t(object->m_maskIndex));
        DebugOut_U32(out, uint32_t(object->m_depth));
        DebugOut_U32(out, uint32_t(object->m_parentIndex));
        Debug_WriteString(out, object->m_pName);
        // The event map is scanned once for each type, which groups the events by type without
        // sorting. Every group has its own count word, also when it is empty.
        for (int32_t type = 0; type < kEventTypeCount; ++type) {
            const int32_t group = DebugOut_Placeholder(out);
            uint32_t events = 0;
            for (int slot = 0; slot < object->m_events.Capacity(); ++slot) {
                if (!object->m_events.IsUsed(slot)) continue;
                auto& element = object->m_events.Slot(slot);
                // The high half of the key is the event type and the low half is sent as the
                // number within it. Key 0x0000000300000002 therefore goes out in group 3 with
                // number 2.
                if (int32_t(uint64_t(element.key) >> 32) != type) continue;
                const CCode* code = element.value != nullptr ? element.value->m_pCode : nullptr;
                ++events;
                DebugOut_U32(out, uint32_t(element.key & 0xFFFFFFFF));
                // An event without code still gets a full record: kMissing, address 0 and the name
                // "<null>".
                DebugOut_U32(out, code != nullptr ? uint32_t(code->m_index) : kMissing);
                DebugOut_U64(out, BytecodeAddress(code));
                Debug_WriteString(out, code != nullptr ? code->m_name : nullptr);
            }
            DebugOut_Patch(out, group, events);
        }
    }
    DebugOut_Patch(out, at, count);
}

void WriteScripts(IBuffer* out)
{
    DebugOut_U32(out, kSectionScripts);
    const int32_t at = DebugOut_Placeholder(out);
    uint32_t count = 0;
    for (int32_t i = 0; i < Script_Count(); ++i) {
        CScript* script = Script_Get(i);
        if (script == nullptr) continue;
        ++count;
        const CCode* code = script->GetCode();
        // The record length depends on this word. A script without code sends kMissing and then
        // its name, with no addresses between them.
        if (code == nullptr) {
            DebugOut_U32(out, kMissing);
        } else {
            // Clearing the top bit keeps a real index distinct from the marker above: an index of
            // -1 becomes 0x7FFFFFFF, not 0xFFFFFFFF.
            DebugOut_U32(out, uint32_t(code->m_index) & 0x7FFFFFFF);
            DebugOut_U64(out, BytecodeAddress(code));
            // The first address is the start of the shared buffer and the second is this script's
            // own entry point within it. They are equal when m_start is 0.
            DebugOut_U64(out, BytecodeAddress(code) + code->m_start);
        }
        Debug_WriteString(out, script->m_name);
    }
    DebugOut_Patch(out, at, count);
}

void WriteFunctionNames(IBuffer* out)
{
    DebugOut_U32(out, kSectionFunctions);
    DebugOut_U32(out, uint32_t(Function_Count()));
    for (int32_t i = 0; i < Function_Count(); ++i)
        Debug_WriteString(out, Function_GetName(Function_GetRow(i)));
    const int32_t at = DebugOut_Placeholder(out);
    uint32_t count = 0;
    const int32_t slots = Variable_NameSlotCount();
    for (int32_t slot = 0; slot < slots; ++slot) {
        const char* name = Variable_GetName(kVariableIdBase + slot);
        // Unnamed slots are skipped, which is why each name travels with its id and the count is
        // patched in afterwards.
        if (name == nullptr || name[0] == '\0') continue;
        ++count;
        DebugOut_U32(out, uint32_t(kVariableIdBase + slot));
        Debug_WriteString(out, name);
    }
    DebugOut_Patch(out, at, count);
    // From now on the debugger knows the names below this bound. Names registered later get ids
    // from here up and are spelled out when they appear in an instance.
    g_NameBound = kVariableIdBase + slots;
}

void WriteRoomCreationCodes(IBuffer* out)
{
    DebugOut_U32(out, kSectionRoomCode);
    DebugOut_U32(out, uint32_t(Room_Count()));
    // Each slot up to the announced count gets a record, so the count needs no patching. An absent
    // room is sent as "<null>", kMissing and zero instances.
    for (int32_t i = 0; i < Room_Count(); ++i) {
        CRoom* room = Room_Find(i);
        Debug_WriteString(out, room != nullptr && !room->m_name.empty() ? room->m_name.c_str() : nullptr);
        const CCode* creation = room != nullptr ? room->m_pCreationCode.get() : nullptr;
        // As with scripts, the address follows only when there is code; without it the marker
        // stands alone.
        if (creation != nullptr) {
            DebugOut_U32(out, uint32_t(creation->m_index));
            DebugOut_U64(out, BytecodeAddress(creation));
        } else {
            DebugOut_U32(out, kMissing);
        }
        const int32_t at = DebugOut_Placeholder(out);
        uint32_t count = 0;
        if (room != nullptr && room->m_pRecord != nullptr) {
            for (const uint8_t* definition : room->m_pRecord->instances) {
                // The instance definition is raw record data, with the id at byte 12 and the
                // creation code index at byte 16.
                const int32_t id = GameFile_I32(definition + 12);
                const CCode* code = Code_Get(GameFile_I32(definition + 16));
                // Only instances with a valid id and usable creation code are listed, so the count
                // can be lower than the number of instances in the room.
                if (id < 0 || code == nullptr || code->m_index == -1) continue;
                ++count;
                DebugOut_U32(out, uint32_t(code->m_index));
                DebugOut_U64(out, BytecodeAddress(code));
                // No debug-symbol file is loaded, so no instance has a name.
                Debug_WriteString(out, nullptr);
                DebugOut_U32(out, uint32_t(id));
            }
        }
        DebugOut_Patch(out, at, count);
    }
}

// One record per slot, an empty slot as an empty name without moments; a moment without
// code sends 0xFFFFFFFF and address 0.
void WriteTimelines(IBuffer* out)
{
    DebugOut_U32(out, kSectionTimelines);
    DebugOut_U32(out, uint32_t(TimeLine_Count()));
    for (int32_t i = 0; i < TimeLine_Count(); ++i) {
        const CTimeLine* timeline = TimeLine_Get(i);
        Debug_WriteString(out, timeline != nullptr ? TimeLine_GetName(i) : "");
        const int32_t moments = timeline != nullptr ? timeline->GetMomentCount() : 0;
        DebugOut_U32(out, uint32_t(moments));
        for (int32_t m = 0; m < moments; ++m) {
            const uintptr_t action = timeline->GetMomentEvent(m);
            const CCode* code = nullptr;
            // The low bit says what the moment holds. When set, the remaining bits are a script
            // number, so action 13 means script 6; when clear, a non-zero value is a pointer to a
            // CEvent.
            if ((action & 1) != 0) {
                const int32_t id = int32_t(action >> 1); // a script id or index, as Script_Call takes it
                // Both numbering forms end up as a table index, since ids from kScriptIdBase
                // upwards have the base subtracted.
                const CScript* script = Script_Get(id >= kScriptIdBase ? id - kScriptIdBase : id);
                code = script != nullptr ? script->GetCode() : nullptr;
            } else if (action != 0) {
                code = reinterpret_cast<const CEvent*>(action)->m_pCode;
            }
            DebugOut_U32(out, uint32_t(timeline->GetMomentTime(m)));
            DebugOut_U32(out, code != nullptr ? uint32_t(code->m_index) : kMissing);
            DebugOut_U64(out, BytecodeAddress(code));
        }
    }
}

// ---- Instances and values ----------------------------------------------------------------

void WriteSpriteExtent(IBuffer* out, const CInstance* instance)
{
    const CSprite* sprite = Sprite_Get(instance->m_spriteIndex);
    // Four floats are sent in either case so that the fields after them keep their places.
    if (sprite == nullptr) {
        for (int i = 0; i < 4; ++i)
            DebugOut_F32(out, 0.0f);
        return;
    }
    // The scale keeps its sign, so a sprite 32 wide at a horizontal scale of -2 is sent as -64.
    DebugOut_F32(out, float(sprite->m_width) * instance->m_imageXScale);
    DebugOut_F32(out, float(sprite->m_height) * instance->m_imageYScale);
    DebugOut_F32(out, float(sprite->m_xOrigin) * instance->m_imageXScale);
    DebugOut_F32(out, float(sprite->m_yOrigin) * instance->m_imageYScale);
}

void WriteStruct(IBuffer* out, KVObjectBase* object)
{
    const int32_t at = DebugOut_Placeholder(out);
    uint32_t count = 0;
    // Properties are collected from the object first and then along its prototype chain. A name
    // present at two levels is sent twice, with the nearer one first.
    for (KVObjectBase* o = object; o != nullptr; o = o->m_prototype) {
        const char* className = o->m_className != nullptr ? o->m_className : "";
        // The built-in instance and method prototypes are left out by class name. The continue
        // still advances to their own prototype.
        if (std::strcmp(className, "[[Instance]]") == 0 || std::strcmp(className, "[[Method]]") == 0)
            continue;
        count += ForEachSetProperty(o, [out](int32_t id, const RValue& value) {
            // Struct members are sent by name, not by id, so this encoding does not depend on
            // g_NameBound.
            Debug_WriteString(out, Variable_GetName(id));
            Debug_WriteValue(value, out);
            return true;
        });
    }
    DebugOut_Patch(out, at, count);
}

// ---- Read commands -----------------------------------------------------------------------

// Heap bytes in use (glibc's count of allocated and mapped blocks) less what the pools hold
// and the debugger's own buffers, then the pool bytes.
void WriteMemoryFigures(IBuffer* out)
{
    const struct mallinfo2 info = mallinfo2();
    const int64_t pools = MemoryManager::GetBucketStats() + RValuePool_GetMemoryUsed();
    const int64_t own = int64_t(kDebugOutputSize) + out->m_size;
    const int64_t inUse = int64_t(info.uordblks + info.hblkhd) - pools - own;
    // The figures are gathered separately and the difference can drop below 0. Unclamped, -1 would
    // reach the reader as 4294967295.
    DebugOut_U32(out, uint32_t(std::max<int64_t>(inUse, 0)));
    DebugOut_U64(out, uint64_t(pools));
}

void WriteDsCounts(IBuffer* out)
{
    // The order of this table is the order on the wire: list, stack, map, queue, priority, grid.
    // It differs from the kind numbering used in data-structure requests, where map comes before
    // stack.
    int32_t (*const counts[])(int32_t*, int32_t*) = {DsList_Count,  DsStack_Count,    DsMap_Count,
                                                     DsQueue_Count, DsPriority_Count, DsGrid_Count};
    for (auto count : counts) {
        int32_t maxIndex = 0;
        int32_t allocated = 0;
        count(&maxIndex, &allocated);
        DebugOut_U32(out, uint32_t(allocated));
    }
}

void WriteStatus(IBuffer* out, SDebugRequest& request)
{
    // Both words are read before anything is written, so a short request leaves no half reply from
    // this function and changes no setting. The tag is sent back as received.
    const uint32_t tag = request.U32();
    const int32_t flags = request.S32();
    if (request.failed) return;
    WriteFlag(out, g_Debugger.paused);
    DebugOut_U32(out, tag);
    Debug_WriteFrameSamples(out);
    WriteMemoryFigures(out);
    // The reader must know which protocol was agreed, because this block is absent without the
    // extended one.
    if (g_Debugger.extendedProtocol) Debug_WriteEvents(out);
    Debug_WriteOutputText(out);
    // Bit 0 turns the profiler on, and bit 1 turns frame limiting off. Flags 3 therefore means
    // profiling without a frame limit, and 0 means the reverse.
    CProfiler::SetEnabled((flags & 1) != 0);
    g_Debugger.frameLimiting = (flags & 2) == 0;
    g_FramePacing = g_Debugger.frameLimiting;
    // This comes after SetEnabled, so the profiler writes its part under the setting just
    // received.
    CProfiler::WriteToDebugger(out);
}

void WriteInstances(IBuffer* out, SDebugRequest& request)
{
    const uint32_t n = request.Count(4);
    if (request.failed) return;
    DebugOut_U32(out, n);
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t id = request.S32();
        DebugOut_U32(out, uint32_t(id));
        // Negative ids are never looked up. The id is echoed before the result, and a 0 or 1 tells
        // the reader whether an instance record follows.
        CInstance* instance = id >= 0 ? Instance_Find(id) : nullptr;
        if (instance == nullptr) {
            DebugOut_U32(out, 0);
            continue;
        }
        DebugOut_U32(out, 1);
        Debug_WriteInstance(out, instance);
    }
}

void WriteStructs(IBuffer* out, SDebugRequest& request)
{
    // Each entry is one 8-byte address. The address is echoed so the reader can match the answer
    // to its request.
    const uint32_t n = request.Count(8);
    if (request.failed) return;
    DebugOut_U32(out, n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t address = request.U64();
        DebugOut_U64(out, address);
        // Only an object the collector's slot table holds is read; any other address is
        // answered as missing, never dereferenced.
        KVObjectBase* object = Debug_FindLiveObject(address);
        if (object == nullptr) {
            DebugOut_U32(out, 0);
            continue;
        }
        DebugOut_U32(out, 1);
        WriteStruct(out, object);
    }
}

void WriteSelfReference(IBuffer* out, CInstance* object)
{
    // The pointer type says CInstance, but self can be another kind of object, so m_objectKind is
    // tested before m_id is read.
    if (object != nullptr && object->m_objectKind == OBJECT_KIND_INSTANCE) {
        DebugOut_U32(out, uint32_t(object->m_id));
        return;
    }
    // Anything but an instance is sent as kMissing followed by a tagged value: the object itself,
    // or an unset value for a null pointer.
    DebugOut_U32(out, kMissing);
    RValue value = object != nullptr ? RValue_MakeObject(object) : RValue_MakeUnset();
    Debug_WriteValue(value, out);
}

void WriteLocals(IBuffer* out, KVObjectBase* locals)
{
    const int32_t at = DebugOut_Placeholder(out);
    // The entries are written while this call's arguments are evaluated, so the count is patched
    // only after they are all in the buffer. Null locals give a count of 0.
    DebugOut_Patch(out, at, ForEachSetProperty(locals, [out](int32_t id, const RValue& value) {
                       DebugOut_U32(out, uint32_t(id));
                       Debug_WriteValue(value, out);
                       return true;
                   }));
}

void WriteInstanceList(IBuffer* out, bool flag)
{
    const int32_t at = DebugOut_Placeholder(out);
    uint32_t count = 0;
    // Without the flag, or before a room exists, the list is still present with a count of 0, so
    // the fields after it can be found.
    if (flag && g_Run.currentRoom != nullptr) {
        for (CInstance* i = g_Run.currentRoom->m_active.m_pFirst; i != nullptr; i = i->m_pRoomNext) {
            ++count;
            DebugOut_U32(out, uint32_t(i->m_id));
            DebugOut_U32(out, uint32_t(i->m_objectIndex));
        }
    }
    DebugOut_Patch(out, at, count);
}

// 38, render states 1 to 35, the draw colour, the draw alpha byte and 0; 0 alone without the
// flag.
void WriteRenderStates(IBuffer* out, bool flag)
{
    if (!flag) {
        DebugOut_U32(out, 0);
        return;
    }
    // The number covers everything that follows: 35 render states, the colour, the alpha and the
    // closing 0. Adding or removing a word means changing it too.
    DebugOut_U32(out, 38);
    g_RenderStateManager.WriteStates(out);
    DebugOut_U32(out, g_DrawColour);
    DebugOut_U32(out, uint32_t(g_DrawAlpha));
    DebugOut_U32(out, 0);
}

// The textures in use (table order), then every surface with its texture (hash order).
void WriteGraphicsResources(IBuffer* out, bool flag)
{
    // Two count words stand side by side, textures first and surfaces second. Both remain 0 when
    // the flag is off.
    const int32_t counts = DebugOut_Placeholder(out);
    DebugOut_U32(out, 0);
    if (!flag) return;
    uint32_t textures = 0;
    for (int32_t id = 0; id < Texture_GetSlotCount(); ++id) {
        const KVTexture* texture = Texture_GetEntry(id);
        if (texture == nullptr || texture->inUse == 0) continue;
        DebugOut_U32(out, uint32_t(id));
        ++textures;
    }
    // The callback captures nothing and receives only a user pointer, so the buffer and the
    // running count travel in this struct.
    struct SWalk
    {
        IBuffer* out;
        uint32_t count;
    } walk{out, 0};
    Surface_ForEach(
        [](const Surface& surface, void* user) {
            auto* w = static_cast<SWalk*>(user);
            DebugOut_U32(w->out, uint32_t(surface.id));
            DebugOut_U32(w->out, uint32_t(surface.texture));
            ++w->count;
        },
        &walk);
    DebugOut_Patch(out, counts, textures);
    // The surface count is the word right after the texture count, hence the offset of 4 bytes.
    DebugOut_Patch(out, counts + 4, walk.count);
}

void WriteCallEntry(IBuffer* out, CCode* code, int32_t pc, CInstance* self, CInstance* other,
                    const RValue* args, int32_t argc, KVObjectBase* locals)
{
    DebugOut_U64(out, BytecodeAddress(code));
    DebugOut_U32(out, uint32_t(pc));
    WriteSelfReference(out, self);
    WriteSelfReference(out, other);
    // A negative argument count is sent as 0, which agrees with the loop below, since it then
    // writes nothing.
    DebugOut_U32(out, uint32_t(std::max(argc, 0)));
    for (int32_t i = 0; i < argc; ++i)
        Debug_WriteValue(args[i], out);
    WriteLocals(out, locals);
}

// The callers recorded in ctx's frame headers, innermost first; the number written.
uint32_t WriteFrameCallers(IBuffer* out, const VMExecContext& ctx)
{
    // The limit ends the walk even if the headers form a loop, so the debugger still gets an
    // answer.
    constexpr int32_t kFrameLimit = 100;
    uint8_t* const block = ctx.stackBlock;
    uint8_t* const end = block != nullptr ? block + ctx.stackBlockSize : nullptr;
    // A header lies inside the block, with room for itself.
    auto inside = [&](const uint8_t* at, size_t bytes) {
        // The space left is compared with the size needed, so no pointer past the block is formed.
        // With 16 bytes left a 32-byte read is refused, and without a stack block the result is
        // false for any address.
        return end != nullptr && at >= block && at <= end && size_t(end - at) >= bytes;
    };
    uint32_t count = 0;
    uint8_t* header = ctx.frame;
    for (int32_t depth = 0; depth < kFrameLimit && header != nullptr && inside(header, sizeof(VMFrame));
         ++depth) {
        // The marker shows that a frame header really stands here. Anything else ends the chain,
        // and the entries already written stay valid.
        if (VMStack_Load<uint32_t>(header) != kFrameMarker)
            break;
        const SVMFrameCaller caller = VMFrame_Caller(header, end);
        if (caller.code == nullptr)
            break;
        const auto* args = caller.args;
        // Arguments are read only if the entire array lies in the block. Otherwise the caller is
        // still listed, but with no arguments.
        const int32_t argc = args != nullptr && inside(reinterpret_cast<const uint8_t*>(args),
                                                       sizeof(RValue) * size_t(std::max(caller.argc, 0)))
                                 ? caller.argc
                                 : 0;
        WriteCallEntry(out, caller.code, caller.pc, caller.self, caller.other, args, argc, caller.locals);
        ++count;
        header = VMFrame_CallerHeader(header, end);
    }
    return count;
}

void WriteBreakState(IBuffer* out, SDebugRequest& request)
{
    const int32_t flags = request.S32();
    if (request.failed) return;
    WriteFlag(out, g_Debugger.paused);
    // The reply has two layouts, chosen by the paused word just sent. Paused, it carries position,
    // variables, call stack and graphics state; running, it carries only globals, structure counts
    // and the instance list.
    if (g_Debugger.paused) {
        WriteMemoryFigures(out);
        VMExecContext* ctx = g_VMCurrentContext;
        if (ctx != nullptr && ctx->code != nullptr) {
            DebugOut_U64(out, BytecodeAddress(ctx->code));
            DebugOut_U32(out, uint32_t(ctx->currentPc));
            WriteSelfReference(out, ctx->self);
            WriteSelfReference(out, ctx->other);
            // The bits for locals, the self instance and the call stack are 0x10, 0x20 and 0x40.
            // Each part leaves a placeholder word when it is not wanted, so the layout can still
            // be parsed.
            if (flags & 0x10)
                WriteLocals(out, ctx->locals);
            else
                DebugOut_U32(out, 0);
            if ((flags & 0x20) && ctx->self != nullptr && ctx->self->m_objectKind == OBJECT_KIND_INSTANCE) {
                DebugOut_U32(out, 1);
                Debug_WriteInstance(out, ctx->self);
            } else {
                DebugOut_U32(out, 0);
            }
            Debug_WriteCallStack(out, ctx, (flags & 0x40) != 0);
        } else {
            // All ones take the place of the bytecode address and of everything that depends on a
            // context. Bytecode without a buffer is sent as address 0, so the two cases differ.
            DebugOut_U64(out, ~uint64_t(0));
        }
        Debug_WriteGlobals(out, (flags & 8) != 0);
        Debug_WriteOutputText(out);
        WriteDsCounts(out);
        WriteInstanceList(out, (flags & 1) != 0);
        WriteRenderStates(out, (flags & 2) != 0);
        WriteGraphicsResources(out, (flags & 4) != 0);
        Debug_WriteString(out, g_Debugger.pendingError != nullptr ? g_Debugger.pendingError : "");
        // The error text is handed over once: it is sent, freed and cleared, so the next reply
        // carries an empty string.
        if (g_Debugger.pendingError != nullptr) MemoryManager::Free(g_Debugger.pendingError);
        g_Debugger.pendingError = nullptr;
        return;
    }
    Debug_WriteGlobals(out, (flags & 8) != 0);
    WriteDsCounts(out);
    WriteInstanceList(out, (flags & 1) != 0);
}

void WriteBuffers(IBuffer* out, SDebugRequest& request)
{
    const uint32_t n = request.Count(8);
    if (request.failed) return;
    DebugOut_U32(out, n);
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t index = request.S32();
        const uint32_t page = request.U32();
        DebugOut_U32(out, uint32_t(index));
        // The buffer named by request.bufferIndex is not read and gets the same answer as an index
        // without a buffer.
        IBuffer* buffer = index == request.bufferIndex ? nullptr : Buffer_Get(index);
        if (buffer == nullptr) {
            DebugOut_U32(out, kMissing);
            continue;
        }
        const int64_t size = buffer->m_size;
        DebugOut_U32(out, uint32_t(size));
        DebugOut_U32(out, buffer->m_type);
        DebugOut_U32(out, uint32_t(buffer->m_alignment));
        DebugOut_U32(out, uint32_t(buffer->m_position));
        // The multiplication is done in 64 bits because a 32-bit page number times 1024 can exceed
        // 32 bits.
        int64_t offset = int64_t(page) * 1024;
        // A page past the end falls back to the last page. With 2500 bytes and page 9, the offset
        // becomes 2048 and 452 bytes follow; an exact 2048 bytes gives offset 1024 and a full
        // page.
        if (offset >= size) offset = size > 0 ? ((size - 1) / 1024) * 1024 : 0;
        const int64_t k = std::min<int64_t>(std::max<int64_t>(size - offset, 0), 1024);
        DebugOut_U32(out, uint32_t(offset));
        DebugOut_U32(out, uint32_t(k));
        if (k > 0) Write(out, buffer->m_pData + offset, int(k));
    }
}

// ---- Expressions -------------------------------------------------------------------------

constexpr uint32_t kSnippetPushWord = 0xC0070000u;
// A variable id fills the low 27 bits of its word. The upper 5 bits belong to the instruction and
// are preserved when the id is patched in.
constexpr uint32_t kVariableIdMask = 0x07FFFFFFu;
constexpr int32_t kEvaluationStackSize = 16 * 1024;

// A watch or condition, linked on a private copy of its bytecode.
struct SExpression
{
    std::vector<uint8_t> code;
    // The struct owns these strings and frees them at the end. The VM is given a pointer into this
    // vector during a run, so the expression must outlive the run.
    std::vector<char*> strings;
    ~SExpression()
    {
        for (char* text : strings)
            MemoryManager::Free(text);
    }
};

uint32_t CodeWord(const std::vector<uint8_t>& code, uint32_t at)
{
    return Packet_ReadWord(code.data() + at);
}

void SetCodeWord(std::vector<uint8_t>& code, uint32_t at, uint32_t value)
{
    Packet_WriteWord(code.data() + at, value);
}

// Whether the four bytes at `at` lie inside the code.
bool WordInside(const std::vector<uint8_t>& code, int64_t at)
{
    // The position is 64-bit and signed, so a negative offset, or one near 4 GiB with 4 added, is
    // compared correctly instead of wrapping round.
    return at >= 0 && at + 4 <= int64_t(code.size());
}

// Reads and links an expression blob; false (with the request marked failed) when any
// count, offset or index does not fit.
bool ReadExpression(SDebugRequest& request, bool condition, SExpression& e)
{
    char* text = request.String();
    // The leading text is read only to get past it; linking does not use it.
    if (text != nullptr) MemoryManager::Free(text);
    const uint32_t size = request.U32();
    if (request.failed || size > request.Left()) return request.failed = true, false;
    // The bytecode is copied so that the patches below leave the request's bytes unchanged. A
    // condition can thus be linked again from the same bytes each time it is tested.
    e.code.assign(request.bytes + request.at, request.bytes + request.at + size);
    request.at += size;

    // A group takes at least 8 bytes: the length of its name and its use count. Each use then adds
    // a scope and an offset.
    const uint32_t variableGroups = request.Count(8);
    if (request.failed) return false;
    for (uint32_t g = 0; g < variableGroups; ++g) {
        char* name = request.String();
        const uint32_t uses = request.Count(8);
        if (request.failed) {
            MemoryManager::Free(name);
            return request.failed = true, false;
        }
        for (uint32_t u = 0; u < uses; ++u) {
            const int32_t scope = request.S32();
            const int64_t offset = int64_t(request.U32());
            // The offset names the instruction, and the variable word is the one after it. The
            // range is tested before the word is read or written.
            if (request.failed || !WordInside(e.code, offset + 4)) {
                MemoryManager::Free(name);
                return request.failed = true, false;
            }
            const int32_t id = Variable_FindForScope(name, scope);
            const uint32_t word = CodeWord(e.code, uint32_t(offset + 4));
            // For example, word 0xA0000000 with id 0x186A1 becomes 0xA00186A1.
            SetCodeWord(e.code, uint32_t(offset + 4),
                        (word & ~kVariableIdMask) | (uint32_t(id) & kVariableIdMask));
        }
        MemoryManager::Free(name);
    }

    const uint32_t functionGroups = request.Count(8);
    if (request.failed) return false;
    for (uint32_t g = 0; g < functionGroups; ++g) {
        char* name = request.String();
        const uint32_t uses = request.Count(4);
        if (request.failed) {
            MemoryManager::Free(name);
            return request.failed = true, false;
        }
        // The id starts at -1 and is written into every use, so a name that sets no id ends up as
        // 0xFFFFFFFF in the code.
        int32_t id = -1;
        Function_Find(name, &id);
        MemoryManager::Free(name);
        for (uint32_t u = 0; u < uses; ++u) {
            // The two senders count differently. A watch gives the offset of the word to patch and
            // a condition the word before it, so offset 8 means byte 8 in a watch and byte 12 in a
            // condition.
            const int64_t at = int64_t(request.U32()) + (condition ? 4 : 0);
            if (request.failed || !WordInside(e.code, at)) return request.failed = true, false;
            SetCodeWord(e.code, uint32_t(at), uint32_t(id));
        }
    }

    const uint32_t strings = request.Count(4);
    if (request.failed) return false;
    for (uint32_t i = 0; i < strings; ++i) {
        char* text = request.String();
        if (text == nullptr) return request.failed = true, false;
        // The order matters because the code refers to these strings by index. Once in the vector
        // they are freed by the destructor, also when a later step fails.
        e.strings.push_back(text);
    }

    const uint32_t pushes = request.Count(4);
    if (request.failed) return false;
    for (uint32_t i = 0; i < pushes; ++i) {
        const int64_t at = int64_t(request.U32());
        // The word at the offset holds a string index and the word before it the instruction. Both
        // must lie inside the code before the index is read, and the index must name one of the
        // strings above.
        if (request.failed || !WordInside(e.code, at - 4) || !WordInside(e.code, at) ||
            CodeWord(e.code, uint32_t(at)) >= e.strings.size())
            return request.failed = true, false;
        // The instruction is replaced so that the push takes its text from the snippet strings.
        // The index word stays as it is.
        SetCodeWord(e.code, uint32_t(at - 4), kSnippetPushWord);
    }
    return true;
}

// Watch and condition code come from the debugger's peer: they pass the bytecode check
// the load's code passes before any of it runs.
bool Debug_VerifyExpression(const std::vector<uint8_t>& code)
{
    // Bytecode consists of 4-byte words, so a length that leaves a remainder is refused before the
    // verifier runs.
    if (code.size() % 4 != 0) return false;
    const uint32_t start = 0;
    SVerifiedCode verified;
    SVerifierError error;
    // The snippet is checked as one piece of code whose single entry point is offset 0.
    return Verifier_Check(code.data(), uint32_t(code.size()), &start, 1, Verifier_CurrentNames(), &verified,
                          &error);
}

// Created on first use and then kept for later evaluations.
CInstance* g_EvaluationInstance = nullptr;
bool g_Evaluating = false;

CInstance* EvaluationInstance()
{
    if (g_EvaluationInstance == nullptr) {
        // This instance acts as self when an expression is evaluated while no code is running. It
        // is registered as a root because no room holds it, and the collector could otherwise
        // reclaim it.
        g_EvaluationInstance = new CInstance(0.0f, 0.0f, 0, -1, false);
        GC_AddRoot(g_EvaluationInstance);
    }
    return g_EvaluationInstance;
}

// Runs linked code in a context of its own; false when it raised an error.
bool EvaluateExpression(SExpression& e, RValue* result)
{
    // The check must follow linking, because linking rewrites instruction and operand words;
    // checking earlier would not cover what actually runs.
    if (!Debug_VerifyExpression(e.code)) return false;
    VMExecContext* current = g_VMCurrentContext;
    // With a current context the expression sees that code's self, other and locals. Without one,
    // the private instance serves as both self and other, and there are no locals.
    CInstance* self = current != nullptr ? current->self : EvaluationInstance();
    CInstance* other = current != nullptr ? current->other : self;
    KVObjectBase* locals = current != nullptr ? current->locals : nullptr;
    CCode* code = Code_CreateSnippet("watch", e.code.data(), uint32_t(e.code.size()));
    const int32_t stepKind = g_Debugger.stepKind;
    // Stepping is switched off for the run and restored afterwards, so a step the user has pending
    // is not used up by the watch's own instructions.
    g_Debugger.stepKind = -1;
    // The old state is saved, not assumed false, so an evaluation started inside another does not
    // clear the flag early.
    const bool wasEvaluating = g_Evaluating;
    g_Evaluating = true;
    VM_SetSnippetStrings(e.strings.data(), int32_t(e.strings.size()));
    bool ok = true;
    try {
        VM_ExecuteCode(code, self, other, result, locals, 0, nullptr);
    } catch (const KVVXLException&) {
        // A script error becomes a false result, and the restoring steps below run just as they do
        // after success.
        ok = false;
    }
    // The VM must let go of the string pointers before the expression is destroyed and frees them.
    VM_SetSnippetStrings(nullptr, 0);
    g_Evaluating = wasEvaluating;
    g_Debugger.stepKind = stepKind;
    // The context is put back to the one saved at the start, whatever the run left there.
    g_VMCurrentContext = current;
    delete code;
    return ok;
}

void WriteWatches(IBuffer* out, SDebugRequest& request)
{
    const uint32_t n = request.Count(8);
    if (request.failed) return;
    DebugOut_U32(out, n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t watch = request.U32();
        SExpression e;
        // A malformed expression ends the command, because the start of the next one can no longer
        // be found. The request stays marked as failed for the caller to see.
        if (!ReadExpression(request, false, e)) return;
        DebugOut_U32(out, watch);
        // A fresh value for each watch keeps the result of one from leaking into the next, and it
        // is freed after success and failure alike.
        RValue result = RValue_MakeUndefined();
        if (EvaluateExpression(e, &result)) {
            Debug_WriteValue(result, out);
        } else {
            // The failure is sent as a string value.
            DebugOut_U32(out, VALUE_STRING);
            Debug_WriteString(out, "Unable to evaluate");
        }
        RValue_Free(&result);
    }
}

} // namespace

bool Debug_EvaluateCondition(const uint8_t* condition, int32_t size, double* value)
{
    // The stored condition is wrapped in a request of its own so the same reader can parse it. A
    // negative size counts as 0 and then fails on the first read.
    SDebugRequest request;
    request.bytes = condition;
    request.size = uint32_t(std::max(size, 0));
    SExpression e;
    if (!ReadExpression(request, true, e)) {
        g_DebugConsole->Output("ProcessDebugPacket: malformed packet (command %d)\n",
                               int(kDebugCommandBreakpoints));
        // On a malformed condition *value is left untouched; when only the evaluation fails it is
        // set to 0. The caller should look at the result first.
        return false;
    }
    RValue result = RValue_MakeUndefined();
    const bool ok = EvaluateExpression(e, &result);
    *value = ok ? RValue_ToReal(&result) : 0.0;
    RValue_Free(&result);
    return ok;
}

bool Debug_IsEvaluating()
{
    return g_Evaluating;
}

bool SDebugRequest::Take(void* out, uint32_t count)
{
    // The position never exceeds the size, so the subtraction cannot wrap. With size 10 and
    // position 8, a 4-byte read fails because only 2 bytes remain. Failure is permanent: later
    // reads fail too and yield zeros, so callers may read several fields and test once.
    if (failed || count > size - at) {
        failed = true;
        std::memset(out, 0, count);
        return false;
    }
    std::memcpy(out, bytes + at, count);
    at += count;
    return true;
}

uint32_t SDebugRequest::U32()
{
    uint8_t b[4];
    Take(b, 4);
    return Packet_ReadWord(b);
}

uint32_t SDebugRequest::Count(uint32_t entryBytes)
{
    const uint32_t n = U32();
    // entryBytes is the least an entry can occupy, so 20 remaining bytes with 8-byte entries allow
    // at most 2. This bounds the loops and replies built on the count, and dividing avoids the
    // overflow a multiplication could cause.
    if (failed || n > Left() / entryBytes) {
        failed = true;
        return 0;
    }
    return n;
}

uint64_t SDebugRequest::U64()
{
    // The low word comes first. Two separate statements fix the order of the reads, which a single
    // expression would not.
    const uint64_t low = U32();
    const uint64_t high = U32();
    return low | (high << 32);
}

double SDebugRequest::F64()
{
    // The bits are copied unchanged, so the double arrives exactly as sent.
    const uint64_t bits = U64();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

char* SDebugRequest::String()
{
    const uint32_t n = U32();
    // Null is returned only on failure; an empty string gives an allocated buffer holding just the
    // terminator. The caller owns the result and must free it.
    if (failed || n > Left()) {
        failed = true;
        return nullptr;
    }
    // One extra byte is allocated for a terminator, since the sent length need not include one.
    auto* text = static_cast<char*>(MemoryManager::Alloc(size_t(n) + 1, __FILE__, __LINE__, false));
    std::memcpy(text, bytes + at, n);
    text[n] = '\0';
    at += n;
    return text;
}

void DebugOut_U8(IBuffer* out, uint8_t value)
{
    Write(out, &value, 1);
}

void DebugOut_U16(IBuffer* out, uint16_t value)
{
    // The low byte is written first on any host.
    const uint8_t b[2] = {uint8_t(value), uint8_t(value >> 8)};
    Write(out, b, 2);
}

void DebugOut_U32(IBuffer* out, uint32_t value)
{
    uint8_t b[4];
    Packet_WriteWord(b, value);
    Write(out, b, 4);
}

void DebugOut_U64(IBuffer* out, uint64_t value)
{
    // Low word first, matching SDebugRequest::U64, so an address sent here can come back unchanged
    // in a request.
    DebugOut_U32(out, uint32_t(value));
    DebugOut_U32(out, uint32_t(value >> 32));
}

void DebugOut_F32(IBuffer* out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    DebugOut_U32(out, bits);
}

void DebugOut_F64(IBuffer* out, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    DebugOut_U64(out, bits);
}

void DebugOut_Begin(IBuffer* out, uint32_t command)
{
    // Every packet reuses the buffer from its start. The header is 12 bytes: magic, length and
    // command, with the length left at 0 until DebugOut_Send knows it.
    out->Seek(0, 0);
    DebugOut_U32(out, kDebugPacketMagic);
    DebugOut_U32(out, 0);
    DebugOut_U32(out, command);
}

void DebugOut_Send(kvSocket* link, IBuffer* out)
{
    // The length is the write position and includes the header, so the position must be at the end
    // of the packet when this is called.
    const int32_t length = out->m_position;
    Packet_WriteWord(out->m_pData + 4, uint32_t(length));
    link->Write(out->m_pData, length);
}

int32_t DebugOut_Placeholder(IBuffer* out)
{
    // The result is an offset from the start of the buffer, not a pointer, and DebugOut_Patch
    // applies it to the data pointer current at that time.
    const int32_t at = out->m_position;
    DebugOut_U32(out, 0);
    return at;
}

void DebugOut_Patch(IBuffer* out, int32_t at, uint32_t value)
{
    // Writes straight into the data without moving m_position, so appending continues at the end
    // afterwards. The offset must lie in the part already written.
    Packet_WriteWord(out->m_pData + at, value);
}

void Debug_WriteString(IBuffer* out, const char* text)
{
    if (text == nullptr) text = "<null>";
    // The length counts the terminator, so "abc" is sent as 4 followed by 4 bytes.
    const size_t n = std::strlen(text) + 1;
    DebugOut_U32(out, uint32_t(n));
    Write(out, text, int(n));
}

void Debug_WriteValue(const RValue& value, IBuffer* out)
{
    DebugOut_U32(out, value.kind);
    // The full kind word has been sent; for choosing the payload its top four bits are dropped.
    // Kinds in the default branch consist of the kind word alone.
    switch (value.kind & 0x0FFFFFFF) {
    case VALUE_REAL:
    case VALUE_BOOL:
        DebugOut_F64(out, value.real);
        break;
    case VALUE_STRING:
        Debug_WriteString(out, value.str != nullptr ? value.str->Text() : nullptr);
        break;
    case VALUE_ARRAY:
    case VALUE_PTR:
    case VALUE_INT64:
    case VALUE_REF:
        // These kinds send their 64 bits as they are. For an array this is the address the
        // debugger can later use to request its contents.
        DebugOut_U64(out, uint64_t(value.v64));
        break;
    case VALUE_OBJECT:
        DebugOut_U64(out, AddressOf(value.obj));
        // The object kind follows the address, so the reader learns what it refers to without
        // another request. A null object sends 0 for both.
        DebugOut_U32(out, value.obj != nullptr ? uint32_t(value.obj->m_objectKind) : 0);
        break;
    case VALUE_INT32:
        DebugOut_U32(out, uint32_t(value.v32));
        break;
    default:
        break;
    }
}

void Debug_WriteInstance(IBuffer* out, CInstance* instance)
{
    CInstance& i = *instance;
    // The box is sent further down, so a stale one has to be recomputed before any field is
    // written.
    if (i.m_instanceFlags & INSTF_BBOX_STALE) Compute_BoundingBox(instance, true);
    DebugOut_U32(out, uint32_t(i.m_id));
    DebugOut_U32(out, uint32_t(i.m_objectIndex));
    // The order of this list is the order on the wire. The direction is converted because the list
    // needs a single element type.
    for (float f : {i.m_x, i.m_y, float(i.m_direction), i.m_friction, i.m_gravity, i.m_gravityDirection, i.m_hspeed,
                    i.m_vspeed, i.m_speed, i.m_xPrevious, i.m_yPrevious})
        DebugOut_F32(out, f);
    DebugOut_U32(out, uint32_t(i.m_spriteIndex));
    DebugOut_F32(out, i.m_imageAlpha);
    DebugOut_F32(out, i.m_imageAngle);
    DebugOut_U32(out, i.m_imageBlend);
    DebugOut_F32(out, i.GetImageIndex());
    DebugOut_U32(out, uint32_t(int32_t(i.GetImageNumber())));
    DebugOut_F32(out, i.m_imageSpeed);
    DebugOut_F32(out, i.m_imageXScale);
    DebugOut_F32(out, i.m_imageYScale);
    for (int a = 0; a < kAlarmCount; ++a)
        DebugOut_U32(out, uint32_t(i.GetAlarm(a)));
    // An instance may have no path state. The defaults below then keep the record the same length,
    // with -1 for the path and timeline indices.
    const SPathTimelineState* path = i.m_pPath;
    DebugOut_U32(out, uint32_t(path != nullptr ? path->m_pathIndex : -1));
    DebugOut_F32(out, path != nullptr ? path->m_pathPosition : 0.0f);
    DebugOut_F32(out, path != nullptr ? path->m_pathPositionPrevious : 0.0f);
    DebugOut_U32(out, uint32_t(path != nullptr ? path->m_pathEndAction : 0));
    DebugOut_F32(out, path != nullptr ? path->m_pathScale : 0.0f);
    DebugOut_F32(out, path != nullptr ? path->m_pathSpeed : 0.0f);
    DebugOut_F32(out, path != nullptr ? path->m_pathOrientation : 0.0f);
    DebugOut_F32(out, i.m_xStart);
    DebugOut_F32(out, i.m_yStart);
    WriteFlag(out, (i.m_instanceFlags & INSTF_PERSISTENT) != 0);
    DebugOut_F32(out, i.m_depth);
    WriteFlag(out, (i.m_instanceFlags & INSTF_VISIBLE) != 0);
    DebugOut_U32(out, uint32_t(i.m_maskIndex));
    WriteFlag(out, (i.m_instanceFlags & INSTF_SOLID) != 0);
    DebugOut_F32(out, i.m_bbox.top);
    DebugOut_F32(out, i.m_bbox.bottom);
    DebugOut_F32(out, i.m_bbox.left);
    DebugOut_F32(out, i.m_bbox.right);
    WriteSpriteExtent(out, instance);
    uint32_t physics[kPhysicsDebugFields];
    PhysicsVariables_DebugFields(instance, physics);
    for (uint32_t word : physics)
        DebugOut_U32(out, word);
    DebugOut_U32(out, uint32_t(path != nullptr ? path->m_timelineIndex : -1));
    WriteFlag(out, (i.m_instanceFlags & INSTF_TIMELINE_RUNNING) != 0);
    DebugOut_F32(out, path != nullptr ? path->m_timelineSpeed : -1.0f);
    DebugOut_F32(out, path != nullptr ? path->m_timelinePosition : -1.0f);
    WriteFlag(out, (i.m_instanceFlags & INSTF_TIMELINE_LOOP) != 0);
    // Only the extended protocol has this field, so it changes the layout of all that follows. An
    // instance that is not on a layer sends -1.
    if (g_Debugger.extendedProtocol)
        DebugOut_F32(out, (i.m_instanceFlags & INSTF_ON_LAYER) ? float(i.m_nLayerID) : -1.0f);
    // An undefined value is always sent between the fixed fields and the variables, and the reader
    // has to consume it.
    Debug_WriteValue(RValue_MakeUndefined(), out);
    Debug_WriteInstanceVariables(out, instance);
}

void Debug_WriteInstanceVariables(IBuffer* out, CInstance* instance)
{
    const int32_t at = DebugOut_Placeholder(out);
    DebugOut_Patch(out, at, ForEachSetProperty(instance, [out](int32_t id, const RValue& value) {
                       // If the bound is 100500, variable 100499 is sent as its id alone, while
                       // 100500 is sent as kMissing followed by its name.
                       if (id < g_NameBound) {
                           DebugOut_U32(out, uint32_t(id));
                       } else {
                           DebugOut_U32(out, kMissing);
                           Debug_WriteString(out, Variable_GetName(id));
                       }
                       Debug_WriteValue(value, out);
                       return true;
                   }));
}

void Debug_WriteGlobals(IBuffer* out, bool flag)
{
    const int32_t at = DebugOut_Placeholder(out);
    // The reserved word stays 0, which reads as an empty list.
    if (!flag) return;
    DebugOut_Patch(out, at, ForEachSetProperty(GC_GetGlobalObject(), [out](int32_t id, const RValue& value) {
                       // Built-in ids, null objects, methods and containers are left out.
                       // Returning false keeps them out of the count as well.
                       const bool skipped =
                           id < kVariableIdBase ||
                           (RValue_Kind(value) == VALUE_OBJECT &&
                            (value.obj == nullptr || value.obj->m_objectKind == OBJECT_KIND_METHOD ||
                             value.obj->m_objectKind == OBJECT_KIND_CONTAINER));
                       if (skipped) return false;
                       // Globals are numbered from 0 here, unlike instance variables, which carry
                       // the full id.
                       DebugOut_U32(out, uint32_t(id - kVariableIdBase));
                       Debug_WriteValue(value, out);
                       return true;
                   }));
}

void Debug_SendGameData(kvSocket* link, IBuffer* out)
{
    DebugOut_Begin(out, kDebugCommandGameData);
    DebugOut_U32(out, kSectionVersion);
    DebugOut_U32(out, kGameDataVersion);
    DebugOut_U32(out, uint32_t(OS_GetType()));
    // The section order is part of the format. The names must be written during this call, because
    // WriteFunctionNames sets the bound that later instance replies use.
    WriteCodeList(out);
    WriteObjects(out);
    WriteScripts(out);
    WriteFunctionNames(out);
    WriteRoomCreationCodes(out);
    WriteTimelines(out);
    DebugOut_Send(link, out);
}

void Debug_SendKVDebug(kvSocket* link, IBuffer* out)
{
    // No debug-symbol file is loaded: the header and an empty file.
    out->Seek(0, 0);
    // Three words make a 12-byte packet. The second is the length, which DebugOut_Send overwrites
    // with 12; the third stays 0.
    DebugOut_U32(out, kDebugPacketMagic);
    DebugOut_U32(out, 0);
    DebugOut_U32(out, 0);
    g_DebugConsole->Output("Debug_SendKVDebug: packet size %d\n", int(out->m_position));
    DebugOut_Send(link, out);
}

void Debug_WriteCallStack(IBuffer* out, VMExecContext* current, bool flag)
{
    // A call stack that was not asked for is marked with kMissing, which differs from an empty
    // stack, where the count is 0.
    if (!flag || current == nullptr) {
        DebugOut_U32(out, kMissing);
        return;
    }
    DebugOut_U32(out, uint32_t(std::max(current->argc, 0)));
    for (int32_t i = 0; i < current->argc; ++i)
        Debug_WriteValue(current->args[i], out);
    const int32_t at = DebugOut_Placeholder(out);
    uint32_t count = 0;
    for (VMExecContext* c = current; c != nullptr; c = c->prev) {
        // The current context is not repeated as an entry, since WriteBreakState has already
        // described it. The callers in its own frames still count.
        if (c != current && c->code != nullptr) {
            WriteCallEntry(out, c->code, c->currentPc, c->self, c->other, c->args, c->argc, c->locals);
            ++count;
        }
        // For each context, the callers in its frames come before the context that started it, so
        // the whole list runs from the innermost call outwards.
        count += WriteFrameCallers(out, *c);
    }
    DebugOut_Patch(out, at, count);
}

KVObjectBase* Debug_FindLiveObject(uint64_t address)
{
    if (address == 0) return nullptr;
    // The address is compared as a number with those of the registered objects and is not
    // followed. The cost grows with the table, once for each address looked up.
    for (int32_t slot = 0; slot < g_ObjectSlots.Capacity(); ++slot) {
        KVObjectBase* object = g_ObjectSlots.Get(slot);
        if (object != nullptr && AddressOf(object) == address) return object;
    }
    return nullptr;
}

bool Debug_ReadCommand(uint32_t command, IBuffer* out, SDebugRequest& request)
{
    // True means that the command is known, not that it succeeded. The handlers report malformed
    // input through request.failed, so the caller has to check that too. An unknown command writes
    // nothing.
    switch (command) {
    case kDebugCommandStatus:
        WriteStatus(out, request);
        return true;
    case kDebugCommandInstances:
        WriteInstances(out, request);
        return true;
    case kDebugCommandStructs:
        WriteStructs(out, request);
        return true;
    case kDebugCommandBreakState:
        WriteBreakState(out, request);
        return true;
    case kDebugCommandPickedInstance:
        DebugOut_U32(out, uint32_t(g_Debugger.pickedInstance));
        return true;
    case kDebugCommandBuffers:
        WriteBuffers(out, request);
        return true;
    case kDebugCommandWatches:
        WriteWatches(out, request);
        return true;
    case kDebugCommandArrays:
        Debug_WriteArrays(out, request);
        return true;
    case kDebugCommandDataStructures:
        Debug_WriteDsContents(out, request);
        return true;
    case kDebugCommandSetDsValue:
        Debug_SetDsValue(out, request);
        return true;
    case kDebugCommandTexturePixels:
        Debug_WriteTexturePixels(out, request);
        return true;
    default:
        return false;
    }
}

int32_t Debug_VariableNameBound()
{
    return g_NameBound;
}

void Debug_ResetGameData()
{
    // Until the game data is sent again, the debugger knows no names, so instance variables are
    // sent with theirs.
    g_NameBound = 0;
}
