// game_file.cpp: the game data image, the FORM container walk, the header pre-pass and the
// main chunk pass with its dispatch table.
// Invariant: a chunk is handed to a reader only after its 8-byte head and its whole payload
// were checked to lie inside the image; a chunk of length 0 reaches no reader.
#include "runtime/game_file.h"

#include "audio/audio_lifecycle.h"
#include "draw/background.h"
#include "draw/camera.h"
#include "draw/draw_lifecycle.h"
#include "draw/draw_state.h"
#include "draw/font.h"
#include "draw/sprite.h"
#include "extension/extension_lifecycle.h"
#include "gfx/embedded_image_table.h"
#include "gfx/gfx_lifecycle.h"
#include "gfx/graphics_device.h"
#include "gfx/render_state_manager.h"
#include "gfx/shader.h"
#include "gfx/texture_group.h"
#include "input/input_lifecycle.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "room/room_lifecycle.h"
#include "runtime/code_chunks.h"
#include "runtime/game_locate.h"
#include "runtime/gen8.h"
#include "runtime/global_init.h"
#include "runtime/language.h"
#include "runtime/object_resource.h"
#include "runtime/optn.h"
#include "runtime/room_flow.h"
#include "runtime/startup.h"
#include "runtime/tags.h"
#include "runtime/texture_chunk.h"
#include "sequence/sequence_lifecycle.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/object_calls.h"
#include "vm/script.h"
#include "vm/variable_access.h"
#include "vm/variable_ids.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Both lists point into the image instead of holding copies, so they are emptied whenever the
// image is freed and before each main pass.
SCodeIndexList g_GlobalInitList;
SCodeIndexList g_GameEndList;
uint8_t* g_TexturePageChunk = nullptr;
uint32_t g_TexturePageChunkLength = 0;

namespace {

// GameFile_FreeImage releases this block through MemoryManager, so an image handed to
// GameFile_SetImage must come from there. Code_Load also replaces the pointer, but without freeing
// the old one.
uint8_t* g_Image = nullptr;
uint32_t g_ImageSize = 0;
// Stays set until GameFile_ClearFailure or Lumeno_FreeGameData clears it. Chunk readers whose
// result is not looked at report through it, and both passes test it after a chunk to decide
// whether to go on.
bool g_LoadFailed = false;
bool g_HeaderFound = false; // the pre-pass met a header chunk
// Each entry points to text inside the image, or is null when the file stores reference 0 for it.
std::vector<const char*> g_Features;

// The tag as four printable letters for messages.
struct STagText
{
    char text[5];
    explicit STagText(uint32_t tag)
    {
        for (int i = 0; i < 4; ++i) {
            // The lowest byte gives the first letter: 0x4D524F46 yields 46, 4F, 52, 4D and so
            // "FORM". Bytes that do not print become '?', which keeps the text at four characters.
            const char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
            text[i] = (c >= ' ' && c < 127) ? c : '?';
        }
        text[4] = '\0';
    }
};

// Walks the chunks after the FORM head; calls visit(tag, payload, length) for each chunk of
// non-zero length. False when a chunk head or payload runs past the end of the image.
template <class Visit> bool WalkChunks(uint8_t* image, uint32_t size, Visit visit)
{
    uint32_t offset = 8;
    while (offset < size) {
        if (size - offset < 8) {
            GameFile_Malformed("FORM", "%u stray bytes after the last chunk", size - offset);
            return false;
        }
        const uint32_t tag = GameFile_U32(image + offset);
        const uint32_t length = GameFile_U32(image + offset + 4);
        // Subtracting from the size avoids a 32-bit wrap that offset + 8 + length could suffer.
        // With size 100 and offset 8, a length of 84 just fits and 85 is refused.
        if (length > size - offset - 8) {
            GameFile_Malformed(STagText(tag).text, "chunk at offset %u claims %u bytes but %u remain", offset,
                               length, size - offset - 8);
            return false;
        }
        // A visitor that stops the walk gives the same false as a malformed chunk, so callers that
        // need the reason must keep it themselves.
        if (length != 0 && !visit(tag, image + offset + 8, length)) return false;
        // Chunks follow each other without padding. The checks above keep the new offset at or
        // below size, so it cannot wrap.
        offset += 8 + length;
    }
    return true;
}

// GLOB and VXEN: u32 count, then count i32 code indices, kept in place.
bool KeepCodeIndexList(const char* tag, uint8_t* payload, uint32_t length, SCodeIndexList& list)
{
    const uint32_t count = length >= 4 ? GameFile_U32(payload) : 0;
    // Dividing the room left, instead of multiplying the count, keeps a huge count from
    // overflowing. A payload of 20 bytes has room for (20 - 4) / 4 = 4 indices, and a count of 5
    // is refused.
    if (length < 4 || count > (length - 4) / 4) {
        GameFile_Malformed(tag, "list of %u code indices does not fit in %u bytes", count, length);
        return false;
    }
    list.count = static_cast<int32_t>(count);
    list.indices = payload + 4;
    return true;
}

bool FEAT_Load(uint8_t* payload, uint32_t length)
{
    const uint32_t count = length >= 4 ? GameFile_U32(payload) : 0;
    if (length < 4 || count > (length - 4) / 4) {
        GameFile_Malformed("FEAT", "list of %u features does not fit in %u bytes", count, length);
        return false;
    }
    // Filled with nulls first, so if a later entry fails, the ones not yet read are null and
    // Feature_Present skips them.
    g_Features.assign(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        if (!GameFile_String(GameFile_U32(payload + 4 + 4 * i), &g_Features[i])) {
            GameFile_Malformed("FEAT", "feature %u names text outside the file", i);
            return false;
        }
    }
    return true;
}

// The container's head: the tag (as the file's writer spelled it, or byte-reversed) and the
// stored length, before any chunk is looked at.
bool CheckFormHead(uint8_t* image, uint32_t size)
{
    if (size < 8) {
        g_DebugConsole->Output("Error attempting to load wad file with unexpected size %d szFORM %d\n",
                               static_cast<int>(size), 0);
        return false;
    }
    const uint32_t tag = GameFile_U32(image);
    if (tag != ChunkTag("FORM") && tag != ChunkTag("MROF")) {
        g_DebugConsole->Output("Error attempting to load wad file: it starts with %s, not FORM\n",
                               STagText(tag).text);
        return false;
    }
    g_VerboseConsole->Output("IFF wad found\n");
    const uint32_t stored = GameFile_U32(image + 4);
    // Added in 64 bits, since a stored length of 0xFFFFFFFF would otherwise wrap to 7. The stored
    // length leaves out the 8-byte head, so a file of 100 bytes must store 92.
    if (uint64_t(stored) + 8 != size) {
        g_DebugConsole->Output("Error attempting to load wad file with unexpected size %d szFORM %d\n",
                               static_cast<int>(size), static_cast<int>(stored));
        return false;
    }
    return true;
}

// Takes chunks in file order and passes over those it has no case for. Returning false ends the
// pre-pass, so chunks further on are not read.
bool PrePassChunk(uint32_t tag, uint8_t* payload, uint32_t length)
{
    switch (tag) {
    case ChunkTag("STRG"):
        return STRG_Load(payload, length, g_Image);
    case ChunkTag("CODE"):
        return CODE_LoadTable(payload, length, g_Image);
    case ChunkTag("VARI"):
        VARI_Load(payload, length, g_Image);
        // From here on a runtime error is thrown to the script, not only shown.
        Error_SetVariableTablesLoaded(true);
        break;
    case ChunkTag("EXTN"):
        EXTN_Load(payload, length, g_Image);
        Extension_LoadNative();
        break;
    case ChunkTag("GEN7"):
    case ChunkTag("GEN8"):
    case ChunkTag("GENL"):
        if (!Header_PreRead(payload, length, g_Image)) return false;
        g_HeaderFound = true;
        // Comes after the header was read with success; a refused header leaves the built-ins
        // unregistered and g_HeaderFound false.
        Lumeno_RegisterBuiltins();
        break;
    default:
        break;
    }
    // VARI and EXTN give no result that is tested above, so a failure they flagged stops the walk
    // here.
    return !g_LoadFailed;
}

// Empties what an earlier load left, so that a file lacking some chunk does not inherit the old
// data. It must run before the main pass, which fills these modules.
void ResetResourceModules()
{
    Sprite_Init();
    Background_Clear();
    Path_Init();
    Script_Init();
    Font_Init();
    TimeLine_Init();
    Sequence_FreeAll();
    Object_Init();
    Room_Init();
    Options_SetDefaults();
    // The main pass has not reached GEN8 yet, so this decision depends on header data that is
    // already in place when Chunk_Dispatch is called.
    if (g_GameHeader.majorVersion2) {
        g_CameraManager.FreeAll();
        g_CameraManager.CreateDefaultCamera();
    }
    g_GlobalInitList = {};
    g_GameEndList = {};
    g_TexturePageChunk = nullptr;
    g_TexturePageChunkLength = 0;
    g_Features.clear();
}

// False only for an unknown tag; a malformed payload sets the failure flag instead.
bool DispatchChunk(uint32_t tag, uint8_t* payload, uint32_t length)
{
    uint8_t* file = g_Image;
    switch (tag) {
    case ChunkTag("GEN8"):
        GEN8_Load(payload, length, file);
        break;
    case ChunkTag("OPTN"):
        OPTN_Load(payload, length, file);
        break;
    case ChunkTag("LANG"):
        LANG_Load(payload, length, file);
        break;
    case ChunkTag("SOND"):
        Audio_Load(payload, length, file);
        break;
    case ChunkTag("AGRP"):
        // The option has its default from ResetResourceModules unless an OPTN chunk stood earlier
        // in the file, so chunk order matters here.
        if (g_Options.audioEnabled) AudioGroup_Load(payload, length, file);
        break;
    case ChunkTag("SPRT"):
        SPRT_Load(payload, length, file);
        break;
    case ChunkTag("BGND"):
        BGND_Load(payload, length, file);
        break;
    case ChunkTag("PATH"):
        PATH_Load(payload, length, file);
        break;
    case ChunkTag("SCPT"):
        SCPT_Load(payload, length, file, g_ImageSize);
        break;
    case ChunkTag("GLOB"):
        // The result can be ignored because a list that does not fit has already set the failure
        // flag, which the walk tests after each chunk.
        KeepCodeIndexList("GLOB", payload, length, g_GlobalInitList);
        break;
    case ChunkTag("SHDR"):
        SHDR_Load(payload, length, file);
        break;
    case ChunkTag("FONT"):
        FONT_Load(payload, length, file);
        break;
    case ChunkTag("TMLN"):
        TMLN_Load(payload, length, file);
        break;
    case ChunkTag("OBJT"):
        OBJT_Load(payload, length, file);
        break;
    case ChunkTag("ROOM"):
        ROOM_Load(payload, length, file);
        break;
    case ChunkTag("TPAG"):
        // Only the place and length are kept. The pointer is valid as long as the image, and
        // GameFile_FreeImage resets it.
        g_TexturePageChunk = payload;
        g_TexturePageChunkLength = length;
        break;
    case ChunkTag("TXTR"):
        TXTR_Load(payload, length, file);
        break;
    case ChunkTag("TGIN"):
        TGIN_Load(payload, length, file);
        break;
    case ChunkTag("EMBI"):
        EMBI_Load(payload, length, file);
        Particle_LoadShapes();
        break;
    case ChunkTag("CODE"):
        CODE_RenumberOld(payload, length, file);
        break;
    case ChunkTag("FUNC"):
        FUNC_Load(payload, length, file);
        break;
    case ChunkTag("AUDO"):
        Audio_WAVs(payload, length, file, 0);
        break;
    case ChunkTag("ACRV"):
        ACRV_Load(payload, length, file);
        break;
    case ChunkTag("SEQN"):
        SEQN_Load(payload, length, file);
        break;
    case ChunkTag("TAGS"):
        TAGS_Load(payload, length, file);
        break;
    case ChunkTag("FEAT"):
        FEAT_Load(payload, length);
        break;
    case ChunkTag("FEDS"):
        FEDS_Load(payload, length, file);
        break;
    case ChunkTag("VXEN"):
        KeepCodeIndexList("VXEN", payload, length, g_GameEndList);
        break;
    case ChunkTag("NINE"):
        g_DebugConsole->Output("Nine-slice resource type not handled yet\n");
        break;
    // Known tags with nothing to do in this pass; EXTN, VARI and STRG were read by the pre-pass.
    // Without these cases they would count as unknown and make the load fail.
    case ChunkTag("EXTN"):
    case ChunkTag("VARI"):
    case ChunkTag("STRG"):
    case ChunkTag("DAFL"):
    case ChunkTag("HELP"):
    case ChunkTag("RASP"):
    case ChunkTag("PSPS"):
    case ChunkTag("STAT"):
        break;
    default:
        return false;
    }
    return true;
}

// The global object holds the game's global variables (and, as a property, the collector's
// root container, so one object reaches every pin). It lives in the oldest generation with
// the rest of what loading makes.
void CreateGlobalObject()
{
    // Must come before the slot count is worked out below, which reads the default back.
    VM_SetDefaultSlotCount(static_cast<int32_t>(g_VariableCounts.instances));
    // An old-layout file gives no counts; the global object still needs slots to hold names.
    // Ids follow the names of every scope in file order, so a global's slot can lie beyond
    // the count of globals: the slots span every name, and the globals' save record with them.
    const int32_t slots = static_cast<int32_t>(std::max({g_VariableCounts.globals, g_VariableCounts.instances,
                                                         uint32_t(VM_GetDefaultSlotCount()),
                                                         uint32_t(Variable_NameSlotCount())}));
    KVObjectBase* global = KVObject_Alloc(slots, VALUE_UNSET, OBJECT_KIND_STRUCT);
    global->m_prototype = JS_CreateObjectPrototype();
    // Tells the collector about a reference stored directly into an object; a direct member
    // assignment does not do so itself.
    GC_WriteBarrier(global, global->m_prototype);
    global->AddObject("@@ObjectContainer@@", GC_GetRootContainer(), RVF_DEFAULT);
    GC_SetGlobalObject(global);
    Variable_SetGlobalObject(global);
}

} // namespace

// Takes over the block and frees the previous one first, so passing the image that is already set
// would leave a pointer to freed memory.
void GameFile_SetImage(uint8_t* image, uint32_t size)
{
    GameFile_FreeImage();
    g_Image = image;
    g_ImageSize = size;
}

// Everything that points into the image is dropped along with it. Pointers obtained earlier from
// GameFile_Start or GameFile_String are dead after this call.
void GameFile_FreeImage()
{
    if (g_Image != nullptr) MemoryManager::Free(g_Image);
    g_Image = nullptr;
    g_ImageSize = 0;
    g_TexturePageChunk = nullptr;
    g_TexturePageChunkLength = 0;
    g_GlobalInitList = {};
    g_GameEndList = {};
    g_Features.clear();
}

uint8_t* GameFile_Start()
{
    return g_Image;
}
uint32_t GameFile_Size()
{
    return g_ImageSize;
}

bool GameFile_Contains(uint64_t offset, uint64_t length)
{
    // The offset is tested first so that the subtraction cannot go below zero. With 100 bytes,
    // offset 98 allows a length of 2 but not 3, and offset 100 allows only length 0.
    return g_Image != nullptr && offset <= g_ImageSize && length <= g_ImageSize - offset;
}

bool GameFile_ContainsPtr(const void* p, uint64_t length)
{
    const uint8_t* byte = static_cast<const uint8_t*>(p);
    // A pointer just past the last byte passes this test, but GameFile_Contains then accepts it
    // only with length 0.
    if (g_Image == nullptr || byte < g_Image || byte > g_Image + g_ImageSize) return false;
    return GameFile_Contains(static_cast<uint64_t>(byte - g_Image), length);
}

bool GameFile_String(uint32_t reference, const char** text)
{
    *text = nullptr;
    // Reference 0 means no text and counts as success, so callers must be ready for a null pointer
    // together with a true result.
    if (reference == 0) return true;
    if (!GameFile_Contains(reference, 1)) return false;
    // Searches for the terminator only up to the end of the image, so an accepted text can be read
    // as a C string without running out of it.
    const void* end = std::memchr(g_Image + reference, 0, g_ImageSize - reference);
    if (end == nullptr) return false;
    *text = reinterpret_cast<const char*>(g_Image + reference);
    return true;
}

// Logs and sets the failure flag but does not leave the caller, which must return by itself.
// Details longer than 511 characters are cut.
void GameFile_Malformed(const char* tag, const char* format, ...)
{
    char detail[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(detail, sizeof detail, format, args);
    va_end(args);
    g_DebugConsole->Output("Malformed %s chunk: %s\n", tag, detail);
    g_LoadFailed = true;
}

// Unlike GameFile_Malformed it adds no prefix and no line break, so the format must bring its own.
void GameFile_Fail(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_DebugConsole->Output("%s", text);
    g_LoadFailed = true;
}

bool GameFile_LoadFailed()
{
    return g_LoadFailed;
}
void GameFile_ClearFailure()
{
    g_LoadFailed = false;
}

bool GameFile_HeaderFound()
{
    return g_HeaderFound;
}

// The pre-pass over the image. It returns nothing: callers ask GameFile_LoadFailed and
// GameFile_HeaderFound. The header flag starts afresh on each call, whereas a failure from before
// stays set.
void Code_Load(uint8_t* image, uint32_t size)
{
    g_Image = image;
    g_ImageSize = size;
    g_HeaderFound = false;
    if (image == nullptr || !CheckFormHead(image, size)) {
        g_LoadFailed = true;
        return;
    }
    WalkChunks(image, size, PrePassChunk);
}

// The main pass. The modules are reset and the global object exists before any chunk is read, and
// that also holds when the load then fails. Each way out sets the allocation generation back to 0,
// so later objects do not start in the oldest one.
bool Chunk_Dispatch(uint8_t* image, uint32_t size)
{
    ResetResourceModules();
    // Objects made while the file loads live as long as the game: the oldest generation.
    GC_SetAllocGeneration(kGCGenerationCount - 1);
    CreateGlobalObject();
    GC_StartThread();
    if (image == nullptr || g_LoadFailed) {
        GC_SetAllocGeneration(0);
        return false;
    }
    bool result = true;
    if (size > 8 && uint64_t(GameFile_U32(image + 4)) + 8 == size) {
        const bool walked = WalkChunks(image, size, [&](uint32_t tag, uint8_t* payload, uint32_t length) {
            if (!DispatchChunk(tag, payload, length)) {
                g_DebugConsole->Output("unknown Chunk %s:%d\n", STagText(tag).text,
                                       static_cast<int32_t>(tag));
                // An unknown tag fails the load but does not stop the walk, so one run names all
                // unknown chunks up to the end or the first flagged failure.
                result = false;
            }
            return !g_LoadFailed;
        });
        result = result && walked;
    }
    // Waits for the end of the walk, when all chunks have been read whatever their order in the
    // file.
    if (result && !g_LoadFailed) Room_AddDataSequences();
    if (result && !g_LoadFailed) CodeChunks_Verify();
    // Runs after a failed walk too, and before the generation is set back.
    Texture_FindFallbackImage();
    GC_SetAllocGeneration(0);
    return result && !g_LoadFailed;
}

bool LoadGameData()
{
    return Chunk_Dispatch(g_Image, g_ImageSize);
}

bool Lumeno_InitGraphics()
{
    // Without a device nothing more is done; the texture set-up below is reached only once
    // graphics started.
    if (!GR_D3D_Init(g_GameHeader.windowWidth, g_GameHeader.windowHeight, g_GameHeader.windowFlags))
        return false;
    Background_InitTextures();
    Sprite_InitTextures();
    return true;
}

bool PrepareGame()
{
    Audio_Init();
    XInput_Init();
    Run_ResetGameState();
    GR_Draw_PrepareGame();
    // The order counts: the global code runs only if Script_Prepare succeeded, because || stops at
    // the first failure.
    if (!Script_Prepare() || !GlobalInit_Run()) {
        ShowMessage("Failed to compile the scripts.");
        return false;
    }
    if (!TimeLine_Prepare()) {
        ShowMessage("Failed to compile the actions in the time lines.");
        return false;
    }
    // Rooms are prepared only after the objects were, and a failure of either shows the same
    // message.
    if (!Object_Prepare() || !Room_Prepare()) {
        ShowMessage("Failed to compile the actions in the objects.");
        return false;
    }
    if (!Sequence_Prepare()) {
        ShowMessage("Failed to prepare Sequences");
        return false;
    }
    Audio_PrepareSounds();
    // Done last, so a preparation that fails earlier leaves no pushed render state behind. The
    // other steps are not undone here on failure.
    g_RenderStateManager.PushStates();
    return true;
}

void Lumeno_FreeGameData()
{
    Path_FreeAll();
    TimeLine_FreeAll();
    CodeChunks_Reset();
    Extension_Free();
    GameFile_FreeImage();
    DebugInfo_Free();
    // Without this, the next Chunk_Dispatch would see the old failure and return false before
    // reading a chunk.
    g_LoadFailed = false;
}

// Compares whole names, case included, one by one. Null entries are skipped because strcmp needs
// two real strings, and a file without a FEAT chunk gives false for every name.
bool Feature_Present(const char* name)
{
    for (const char* feature : g_Features)
        if (feature != nullptr && std::strcmp(feature, name) == 0) return true;
    return false;
}
