// game_writer.h: builds a complete game data file for tests and the demo.
//
//   TestGame()
//       .Script("scr_hello", "push.s \"hi\"\n conv.s.v\n call.i show_debug_message 1\n popz.v")
//       .Object("o_probe", {{EEvent::Create, "call.i scr_hello 0\n popz.v"}})
//       .Room("r0", {{"o_probe", 32, 48}})
//       .Write(path);
//
// Code is given in the assembler's text form (bytecode_assembler.h); objects, rooms and
// functions are named, and the writer turns names into indices, string references and
// the occurrence chains the loader links. Offsets are absolute from the file start.
// Shipped games disable the remote debugger in the header; so does every game written
// here unless a test calls EnableDebugger().
//
// Adding a chunk: give the record a struct and a TestGame method that stores it, write
// a Write<TAG> member in game_writer.cpp, and add it to the chunk order in Build().
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gamewriter/audio_writer.h"
#include "gamewriter/background_writer.h"
#include "gamewriter/bytecode_assembler.h"
#include "gamewriter/extension_writer.h"
#include "gamewriter/font_writer.h"
#include "gamewriter/lang_tags_writer.h"
#include "gamewriter/sequence_writer.h"
#include "gamewriter/shader_writer.h"
#include "gamewriter/sprite_writer.h"
#include "gamewriter/string_table.h"
#include "gamewriter/timeline_writer.h"

enum class EEvent : int32_t
{
    Create = 0,
    Destroy = 1,
    Alarm = 2,
    Step = 3,
    Collision = 4,
    Keyboard = 5,
    Mouse = 6,
    Other = 7,
    Draw = 8,
    KeyPress = 9,
    KeyRelease = 10,
    CleanUp = 12,
    Gesture = 13,
    PreCreate = 14,
};
constexpr int32_t kEventTypeCount = 15;

struct SEventCode
{
    EEvent type;
    int32_t number = 0;
    std::string code{};        // assembler text
    std::string otherObject{}; // collision events: the other object's name
    bool rawCode = false;      // the action names codeIndex as given; `code` is not used
    int32_t codeIndex = 0;

    SEventCode(EEvent eventType, std::string asmText) : type(eventType), code(std::move(asmText)) {}
    SEventCode(EEvent eventType, int32_t eventNumber, std::string asmText)
        : type(eventType), number(eventNumber), code(std::move(asmText))
    {
    }
    static SEventCode Collision(std::string other, std::string asmText);
    // An event whose action names a CODE entry by index, unchecked (loader tests).
    static SEventCode RawCodeIndex(EEvent eventType, int32_t eventNumber, int32_t codeIndex);
};

struct SObjectPhysics
{
    bool enabled = false;
    bool sensor = false;
    int32_t shape = 1; // 0 circle, otherwise a polygon of the vertices
    float density = 0.5f;
    float restitution = 0.1f;
    int32_t group = 0;
    float linearDamping = 0.1f;
    float angularDamping = 0.1f;
    float friction = 0.2f;
    bool awake = true;
    bool kinematic = false;
    std::vector<std::pair<float, float>> vertices{};
};

struct SObjectOptions
{
    std::string parent{}; // empty: none
    int32_t sprite = -1;
    int32_t mask = -1;
    int32_t depth = 0;
    bool visible = true;
    bool solid = false;
    bool persistent = false;
    bool managed = false; // the entry's field at offset 12
    SObjectPhysics physics{};
};

struct SRoomInstance
{
    SRoomInstance(std::string objectName, int32_t posX = 0, int32_t posY = 0, std::string creation = {})
        : object(std::move(objectName)), x(posX), y(posY), creationCode(std::move(creation))
    {
    }

    std::string object{}; // empty: the entry names objectIndex as given
    int32_t objectIndex = -1;
    int32_t x = 0;
    int32_t y = 0;
    std::string creationCode{}; // assembler text, empty for none
    std::string preCreateCode{};
    std::string layer{}; // empty: the room's first instance layer
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float imageSpeed = 1.0f;
    int32_t imageIndex = 0;
    uint32_t colour = 0xFFFFFFFF; // alpha in the top byte, then 0xBBGGRR
    float angle = 0.0f;
};

// Layer record types; any other value (0, 5) is written as given and makes a layer without
// elements.
enum class ELayerType : int32_t
{
    Background = 1,
    Instances = 2,
    Assets = 3,
    Tilemap = 4,
    Effect = 6
};

// One effect property of a layer: kind 0 number, 1 colour ("#AABBGGRR"), 2 texture; the
// value is written as text.
struct SLayerEffectProperty
{
    int32_t kind = 0;
    std::string name{};
    std::string value{};
};

// An asset layer's tile (12 words).
struct SLayerTile
{
    int32_t x = 0, y = 0;
    int32_t sprite = -1;
    int32_t sourceLeft = 0, sourceTop = 0, width = 16, height = 16;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t colour = 0xFFFFFFFF; // alpha in the top byte, then 0xBBGGRR
};

// An asset layer's sprite or sequence (11 words; `index` names the sprite or sequence).
struct SLayerAsset
{
    std::string name{};
    int32_t index = -1;
    int32_t x = 0, y = 0;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t colour = 0xFFFFFFFF;
    float speed = 1.0f;
    int32_t speedType = 0;
    float frame = 0.0f;
    float rotation = 0.0f;
};

struct SRoomLayer
{
    std::string name{};
    int32_t depth = 0;
    ELayerType type = ELayerType::Instances;
    bool visible = true;
    // Background layers only.
    int32_t sprite = -1;
    uint32_t colour = 0xFFFFFFFF; // alpha in the top byte, then 0xBBGGRR
    int32_t id = 0; // 0: the next id of the game's layer counter
    float x = 0.0f, y = 0.0f, hspeed = 0.0f, vspeed = 0.0f;
    bool effectEnabled = true;
    std::string effectType{}; // empty: no effect settings
    std::vector<SLayerEffectProperty> effectProperties{};
    // Asset layers only, each list in record order.
    std::vector<SLayerTile> tiles{};
    std::vector<SLayerAsset> sprites{};
    std::vector<SLayerAsset> sequences{};
    // Tilemap layers only: `cells` holds width x height tile words, row by row.
    int32_t tileset = -1;
    int32_t mapWidth = 0, mapHeight = 0;
    std::vector<uint32_t> cells{};
};

struct SRoomView
{
    bool visible = true;
    int32_t viewX = 0, viewY = 0, viewWidth = 640, viewHeight = 480;
    int32_t portX = 0, portY = 0, portWidth = 640, portHeight = 480;
    int32_t borderX = 32, borderY = 32, speedX = -1, speedY = -1;
    int32_t followObject = -1;
};

// Entries of the legacy background and tile lists of a room record.
struct SRoomLegacyBackground
{
    bool visible = true;
    bool foreground = false;
    int32_t background = -1;
    int32_t x = 0, y = 0;
    bool tileHorizontally = false, tileVertically = false;
    int32_t hspeed = 0, vspeed = 0;
    bool stretch = false;
};

struct SRoomLegacyTile
{
    int32_t x = 0, y = 0;
    int32_t background = -1;
    int32_t sourceLeft = 0, sourceTop = 0, width = 16, height = 16;
    int32_t depth = 0;
    int32_t id = 0;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t colour = 0xFFFFFFFF; // alpha in the top byte, then 0xBBGGRR
};

struct SRoomOptions
{
    int16_t recordVersion = 2; // 1: no layer list; 3: also the sequence list
    std::vector<int32_t> sequences{}; // record version 3: sequence indices, written as given
    int32_t width = 640;
    int32_t height = 480;
    int32_t speed = 60;
    bool persistent = false;
    uint32_t colour = 0x000000; // 0xBBGGRR
    bool showColour = true;
    std::string caption{};
    std::string creationCode{}; // assembler text, empty for none
    bool viewsEnabled = false;
    bool clearViewBackground = false;
    bool clearDisplayBuffer = true;
    std::vector<SRoomLayer> layers{}; // empty: one instance layer "Instances" at depth 0
    std::vector<SRoomView> views{};   // more than eight are written as given
    std::vector<SRoomLegacyBackground> backgrounds{}; // the same
    std::vector<SRoomLegacyTile> tiles{};
    bool physics = false;
    float gravityX = 0.0f, gravityY = 10.0f, pixelsToMetres = 0.1f;
};

struct SGameHeader
{
    bool debuggerDisabled = true;
    uint8_t bytecodeVersion = 17; // 15 and up: the new code-chunk layouts
    std::string fileName = "lumeno_test";
    std::string configName = "Default";
    std::string projectName = "lumeno_test";
    std::string displayName = "Lumeno test game";
    int32_t gameId = 1;
    std::array<uint8_t, 16> guid = {0x4c, 0x75, 0x6d, 0x65, 0x6e, 0x6f, 0x54, 0x65,
                                    0x73, 0x74, 0x47, 0x61, 0x6d, 0x65, 0x30, 0x31};
    int32_t major = 2, minor = 0, release = 0, build = 0;
    int32_t windowWidth = 640, windowHeight = 480;
    uint32_t flags = 0; // bit 0 full screen, bit 13 save area under roaming data
    uint64_t functionMask = ~0ull;
    uint32_t debuggerPort = 6502;
    float gameSpeed = 60.0f;
    int32_t nextTileId = 10000000;
};

enum : uint32_t
{ // OPTN flag word bits
    kOptionFullScreen = 1u << 0,
    kOptionAudio = 1u << 2,
    kOptionShowCursor = 1u << 4,
    kOptionAltEnterFullScreen = 1u << 9,
    kOptionFreezeInBackground = 1u << 15,
    kOptionAbortOnError = 1u << 21,
    kOptionCollisionCompat = 1u << 27,
    kOptionSandboxOff = 1u << 28,
    kOptionArrayWrite = 1u << 29,
};

struct SGameOptions
{
    bool oldLayout = false; // one i32 per option instead of the flag word
    uint32_t flags = kOptionShowCursor | kOptionAltEnterFullScreen;
    int32_t number = 100; // new offset 16 / old offset 20
    uint32_t windowColour = 0xFFFFFF;
    std::vector<std::pair<std::string, std::string>> constants{};
};

// A PATH record: kind and precision are written as given (the loader takes any value).
struct SPathDef
{
    struct SPoint
    {
        float x = 0.0f, y = 0.0f, speed = 100.0f;
    };
    std::string name;
    int32_t kind = 0; // 1 smooth
    bool closed = false;
    int32_t precision = 4;
    std::vector<SPoint> points;
    bool empty = false; // an index without a record (offset 0)
};

struct STexturePageEntry
{ // 22 bytes, used in place by the loader
    int16_t sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
    int16_t xOffset = 0, yOffset = 0, cropWidth = 0, cropHeight = 0;
    int16_t untrimmedWidth = 0, untrimmedHeight = 0;
    int16_t texture = 0; // TXTR index in the file
};

struct STexture
{
    uint32_t flags = 0; // bit 0: may be scaled down
    uint32_t mipLevels = 0;
    int32_t width = 0, height = 0;
    uint32_t fileNumber = 0;
    std::vector<uint8_t> image{}; // encoded image; empty when it lives in an external file
};

struct STextureGroup
{ // a TGIN entry; ids as the chunk stores them
    std::string name{};
    std::string directory{};         // of its external files; empty for beside the game
    std::string extension{};         // with its dot
    int32_t loadType = 0;            // 0 in the data file, 1 external files loaded a group at a time
    std::vector<int32_t> textures{}; // TXTR indices
    std::vector<int32_t> sprites{}, spineSprites{}, fonts{}, tilesets{};
};

class TestGame
{
  public:
    TestGame();

    // Header and options.
    SGameHeader& Header() { return m_header; }
    SGameOptions& Options() { return m_options; }
    TestGame& EnableDebugger(bool on = true);
    TestGame& BytecodeVersion(uint8_t version);
    TestGame& WindowSize(int32_t width, int32_t height);
    TestGame& Constant(std::string name, std::string value);
    TestGame& Feature(std::string name);

    // Code. Scripts get ids 100000 + their index in declaration order.
    TestGame& Script(std::string name, std::string asmText);
    // A script whose code starts at a label inside another script's bytecode.
    TestGame& ScriptAt(std::string name, const std::string& ownerScript, std::string label);
    // A script that new may construct with (its SCPT code index carries the top bit).
    TestGame& Constructor(std::string name, std::string asmText);
    TestGame& GlobalInit(std::string asmText);
    TestGame& GameEnd(std::string asmText);

    // Assets, indexed in declaration order.
    TestGame& Object(std::string name, std::vector<SEventCode> events = {}, SObjectOptions options = {});
    // An object index without an object (its OBJT offset is 0).
    TestGame& EmptyObjectSlot();
    TestGame& Room(std::string name, std::vector<SRoomInstance> instances = {}, SRoomOptions options = {});
    // A room index without a room (its ROOM offset is 0).
    TestGame& EmptyRoomSlot();
    TestGame& RoomOrder(std::vector<std::string> rooms); // default: declaration order
    TestGame& Texture(STexture texture);
    TestGame& PageEntry(STexturePageEntry entry);
    TestGame& TextureGroup(STextureGroup group);
    // An EMBI image named `name` whose entry is page entry `pageEntry` (declaration order).
    TestGame& EmbeddedImage(std::string name, int32_t pageEntry);
    // Sprites (sprite_writer.h), indexed in declaration order; an empty slot takes an index.
    TestGame& Sprite(SSprite sprite);
    TestGame& EmptySpriteSlot();
    // Fonts (font_writer.h), indexed in declaration order; an empty slot takes an index.
    TestGame& Font(SFont font);
    TestGame& EmptyFontSlot();
    // Backgrounds and tilesets (background_writer.h), indexed in declaration order.
    TestGame& Background(SBackground background);
    TestGame& EmptyBackgroundSlot();
    // Sounds and audio groups (audio_writer.h); the first group declared is group 0.
    TestGame& Sound(SSound sound);
    TestGame& AudioGroup(std::string name);
    // Extension packages (extension_writer.h), in package-index order.
    TestGame& Extension(SExtensionDef package);
    // Shaders (shader_writer.h), indexed in declaration order among the non-empty entries.
    TestGame& Shader(SShader shader);
    // Layer effect definitions (the FEDS chunk): a name and its JSON information text. The
    // At form writes the entry's two offsets as given, for loader tests of broken entries.
    TestGame& EffectDefinition(std::string name, std::string infoText);
    TestGame& EffectDefinitionAt(uint32_t nameOffset, uint32_t infoOffset);
    // Paths (the PATH chunk), indexed in declaration order; an empty slot takes an index.
    TestGame& Path(SPathDef path);
    TestGame& EmptyPathSlot();
    // Timelines (timeline_writer.h), indexed in declaration order; an empty slot takes an index.
    TestGame& Timeline(STimeline timeline);
    TestGame& EmptyTimelineSlot();
    // Animation curves (ACRV) and sequences (SEQN), sequence_writer.h; indexed in declaration
    // order, written after AUDO.
    TestGame& AnimCurve(SAnimCurve curve);
    TestGame& Sequence(SSequence sequence);

    // Languages (LANG) and asset tags (TAGS), lang_tags_writer.h. A TAGS chunk is written
    // once any of the three tag calls is made.
    TestGame& LanguageKeys(std::vector<std::string> keys);
    TestGame& Language(SLanguage language);
    TestGame& TagName(std::string name);
    TestGame& AssetTags(SAssetTags asset);
    TestGame& TagsVersion(uint32_t version);

    // A chunk written as given, after the asset chunks (loader tests: unknown or empty tags).
    TestGame& RawChunk(std::string tag, std::vector<uint8_t> payload);

    // Builds the whole file; throws CAsmError for bad code, std::invalid_argument for
    // names that name nothing. Write returns the path it wrote.
    std::vector<uint8_t> Build() const;
    // Also writes "audiogroup<n>.dat" beside the file for every group above 0.
    std::string Write(const std::string& path) const;
    std::vector<uint8_t> BuildAudioGroup(int32_t group) const;

    // Placed instances get ids from here on, in room and then placement order.
    static constexpr int32_t kFirstInstanceId = 100000;

  private:
    struct SScriptDef
    {
        std::string name;
        std::string code;
        std::string owner; // ScriptAt: the script whose bytecode it shares
        std::string label;
        bool constructor = false;
    };
    struct SObjectDef
    {
        std::string name;
        std::vector<SEventCode> events;
        SObjectOptions options;
        bool empty = false;
    };
    struct SRoomDef
    {
        std::string name;
        std::vector<SRoomInstance> instances;
        SRoomOptions options;
        bool empty = false;
    };

    SGameHeader m_header;
    SGameOptions m_options;
    std::vector<std::string> m_features;
    std::vector<SScriptDef> m_scripts;
    std::vector<std::string> m_globalInit;
    std::vector<std::string> m_gameEnd;
    std::vector<SObjectDef> m_objects;
    std::vector<SRoomDef> m_rooms;
    std::vector<std::string> m_roomOrder;
    bool m_roomOrderSet = false;
    std::vector<STexture> m_textures;
    std::vector<STexturePageEntry> m_pageEntries;
    std::vector<SSprite> m_sprites;
    std::vector<STextureGroup> m_textureGroups;
    std::vector<SFont> m_fonts;
    std::vector<SBackground> m_backgrounds;
    std::vector<std::pair<std::string, int32_t>> m_embeddedImages;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> m_rawChunks;
    std::vector<SSound> m_sounds;
    std::vector<std::string> m_audioGroups;
    std::vector<std::string> m_languageKeys;
    std::vector<SLanguage> m_languages;
    std::vector<std::string> m_tagNames;
    std::vector<SAssetTags> m_assetTags;
    uint32_t m_tagsVersion = 1;
    bool m_hasTags = false;
    std::vector<SExtensionDef> m_extensions;
    std::vector<SShader> m_shaders;
    struct SEffectDef
    {
        std::string name;
        std::string info;
        bool raw = false; // the offsets below, not the texts
        uint32_t nameOffset = 0, infoOffset = 0;
    };
    std::vector<SEffectDef> m_effects;
    std::vector<SPathDef> m_paths;
    std::vector<STimeline> m_timelines;
    std::vector<SAnimCurve> m_animCurves;
    std::vector<SSequence> m_sequences;

    friend class CGameFileBuilder;
};
