// game_writer.cpp: lays out a TestGame as a data file. All code is assembled first so
// every string and reference is known; then the chunks are written in the order the
// loader needs (header before VARI, SCPT before FUNC, TPAG and TGIN before TXTR), the bytecode
// before VARI and FUNC so their chains can be written into it, and STRG last.
#include "gamewriter/game_writer.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "gamewriter/bytecode_format.h"
#include "gamewriter/data_file_image.h"
#include "gamewriter/object_writer.h"
#include "gamewriter/room_writer.h"

// The other object is kept by name because its index may not exist yet. AssembleAll turns the name
// into an index and uses that as the event number, so a collision may name an object declared
// later.
SEventCode SEventCode::Collision(std::string other, std::string asmText)
{
    SEventCode event(EEvent::Collision, std::move(asmText));
    event.otherObject = std::move(other);
    return event;
}

// Gives an event a code index to be stored as it stands. AssembleAll assembles nothing for it and
// adds no code entry, so the index counts entries made by other declarations.
SEventCode SEventCode::RawCodeIndex(EEvent eventType, int32_t eventNumber, int32_t codeIndex)
{
    SEventCode event(eventType, eventNumber, {});
    event.rawCode = true;
    event.codeIndex = codeIndex;
    return event;
}

TestGame::TestGame() = default;

TestGame& TestGame::EnableDebugger(bool on)
{
    m_header.debuggerDisabled = !on;
    return *this;
}

TestGame& TestGame::BytecodeVersion(uint8_t version)
{
    m_header.bytecodeVersion = version;
    return *this;
}

TestGame& TestGame::WindowSize(int32_t width, int32_t height)
{
    m_header.windowWidth = width;
    m_header.windowHeight = height;
    return *this;
}

TestGame& TestGame::Constant(std::string name, std::string value)
{
    m_options.constants.emplace_back(std::move(name), std::move(value));
    return *this;
}

TestGame& TestGame::Feature(std::string name)
{
    m_features.push_back(std::move(name));
    return *this;
}

// An empty owner field marks a script that has bytecode of its own. AssembleAll tells the two
// kinds of script apart by that field alone.
TestGame& TestGame::Script(std::string name, std::string asmText)
{
    m_scripts.push_back({std::move(name), std::move(asmText), {}, {}});
    return *this;
}

// Declares a script that starts at a label inside another script's bytecode. Both names are looked
// up at build time, so the owner may be declared afterwards, but it must be a script with its own
// text and the bytecode version must be 15 or later.
TestGame& TestGame::ScriptAt(std::string name, const std::string& ownerScript, std::string label)
{
    m_scripts.push_back({std::move(name), {}, ownerScript, std::move(label)});
    return *this;
}

TestGame& TestGame::Constructor(std::string name, std::string asmText)
{
    m_scripts.push_back({std::move(name), std::move(asmText), {}, {}, true});
    return *this;
}

TestGame& TestGame::GlobalInit(std::string asmText)
{
    m_globalInit.push_back(std::move(asmText));
    return *this;
}

TestGame& TestGame::GameEnd(std::string asmText)
{
    m_gameEnd.push_back(std::move(asmText));
    return *this;
}

TestGame& TestGame::Object(std::string name, std::vector<SEventCode> events, SObjectOptions options)
{
    m_objects.push_back({std::move(name), std::move(events), std::move(options)});
    return *this;
}

// Takes up an object index without defining an object. After objects a and b, an empty slot gives
// the next object index 3, and ObjectIndex passes over the slot when it looks up names.
TestGame& TestGame::EmptyObjectSlot()
{
    m_objects.push_back({{}, {}, {}, true});
    return *this;
}

TestGame& TestGame::Room(std::string name, std::vector<SRoomInstance> instances, SRoomOptions options)
{
    m_rooms.push_back({std::move(name), std::move(instances), std::move(options)});
    // Until RoomOrder is called, rooms play in the order of declaration. With rooms a and b
    // declared, RoomOrder({"b"}) replaces the list by b alone, and a room c declared after that is
    // not appended.
    if (!m_roomOrderSet) m_roomOrder.push_back(m_rooms.back().name);
    return *this;
}

// Uses up a room index but adds nothing to the room order, which holds names that RoomIndex must
// be able to find.
TestGame& TestGame::EmptyRoomSlot()
{
    m_rooms.push_back({{}, {}, {}, true});
    return *this;
}

TestGame& TestGame::RoomOrder(std::vector<std::string> rooms)
{
    m_roomOrder = std::move(rooms);
    m_roomOrderSet = true;
    return *this;
}

TestGame& TestGame::Texture(STexture texture)
{
    m_textures.push_back(std::move(texture));
    return *this;
}

// The position in this list is the number that sprites, fonts, backgrounds and embedded images use
// to name the entry, so the order of these calls matters.
TestGame& TestGame::PageEntry(STexturePageEntry entry)
{
    m_pageEntries.push_back(entry);
    return *this;
}

TestGame& TestGame::TextureGroup(STextureGroup group)
{
    m_textureGroups.push_back(std::move(group));
    return *this;
}

TestGame& TestGame::EmbeddedImage(std::string name, int32_t pageEntry)
{
    m_embeddedImages.emplace_back(std::move(name), pageEntry);
    return *this;
}

TestGame& TestGame::Sound(SSound sound)
{
    m_sounds.push_back(std::move(sound));
    return *this;
}

TestGame& TestGame::AudioGroup(std::string name)
{
    m_audioGroups.push_back(std::move(name));
    return *this;
}

std::vector<uint8_t> TestGame::BuildAudioGroup(int32_t group) const
{
    return AudioWriter_BuildGroupFile(m_sounds, group);
}

TestGame& TestGame::LanguageKeys(std::vector<std::string> keys)
{
    m_languageKeys = std::move(keys);
    return *this;
}

TestGame& TestGame::Language(SLanguage language)
{
    m_languages.push_back(std::move(language));
    return *this;
}

TestGame& TestGame::TagName(std::string name)
{
    m_tagNames.push_back(std::move(name));
    m_hasTags = true;
    return *this;
}

TestGame& TestGame::AssetTags(SAssetTags asset)
{
    m_assetTags.push_back(std::move(asset));
    m_hasTags = true;
    return *this;
}

// Setting the version is enough to have the TAGS chunk written, even with no tag names and no
// tagged assets.
TestGame& TestGame::TagsVersion(uint32_t version)
{
    m_tagsVersion = version;
    m_hasTags = true;
    return *this;
}

TestGame& TestGame::Extension(SExtensionDef package)
{
    m_extensions.push_back(std::move(package));
    return *this;
}

TestGame& TestGame::Shader(SShader shader)
{
    m_shaders.push_back(std::move(shader));
    return *this;
}

TestGame& TestGame::EffectDefinition(std::string name, std::string infoText)
{
    m_effects.push_back({std::move(name), std::move(infoText)});
    return *this;
}

TestGame& TestGame::EffectDefinitionAt(uint32_t nameOffset, uint32_t infoOffset)
{
    m_effects.push_back({{}, {}, true, nameOffset, infoOffset});
    return *this;
}

TestGame& TestGame::Path(SPathDef path)
{
    m_paths.push_back(std::move(path));
    return *this;
}

TestGame& TestGame::EmptyPathSlot()
{
    SPathDef slot;
    slot.empty = true;
    m_paths.push_back(std::move(slot));
    return *this;
}

TestGame& TestGame::AnimCurve(SAnimCurve curve)
{
    m_animCurves.push_back(std::move(curve));
    return *this;
}

TestGame& TestGame::Sequence(SSequence sequence)
{
    m_sequences.push_back(std::move(sequence));
    return *this;
}

TestGame& TestGame::Timeline(STimeline timeline)
{
    m_timelines.push_back(std::move(timeline));
    return *this;
}

TestGame& TestGame::EmptyTimelineSlot()
{
    STimeline slot;
    slot.empty = true;
    m_timelines.push_back(std::move(slot));
    return *this;
}

TestGame& TestGame::Sprite(SSprite sprite)
{
    m_sprites.push_back(std::move(sprite));
    return *this;
}

TestGame& TestGame::EmptySpriteSlot()
{
    SSprite slot;
    slot.empty = true;
    m_sprites.push_back(std::move(slot));
    return *this;
}

TestGame& TestGame::Font(SFont font)
{
    m_fonts.push_back(std::move(font));
    return *this;
}

TestGame& TestGame::EmptyFontSlot()
{
    SFont slot;
    slot.empty = true;
    m_fonts.push_back(std::move(slot));
    return *this;
}

TestGame& TestGame::Background(SBackground background)
{
    m_backgrounds.push_back(std::move(background));
    return *this;
}

TestGame& TestGame::EmptyBackgroundSlot()
{
    SBackground slot;
    slot.empty = true;
    m_backgrounds.push_back(std::move(slot));
    return *this;
}

// Raw chunks go out in the order of these calls, after the asset chunks and before CODE. The
// length is checked here so that a wrong tag fails at the call and not in the middle of a build.
TestGame& TestGame::RawChunk(std::string tag, std::vector<uint8_t> payload)
{
    if (tag.size() != 4) throw std::invalid_argument("chunk tags have four letters: " + tag);
    m_rawChunks.emplace_back(std::move(tag), std::move(payload));
    return *this;
}

// Writes the data file, then one audiogroupN.dat beside it for each audio group from 1 up. Returns
// the path it was given.
std::string TestGame::Write(const std::string& path) const
{
    // Building comes before the file is opened, because opening truncates it. A game that fails to
    // build therefore leaves an existing file as it was.
    const std::vector<uint8_t> bytes = Build();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the test below also sees a write that fails only at that
    // point.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
    // Keeps everything up to and including the last slash: "out/game.dat" gives "out/". With no
    // slash, find_last_of returns npos, adding 1 wraps to 0, and the folder is empty, which means
    // the current directory.
    const std::string folder = path.substr(0, path.find_last_of('/') + 1);
    // Group 0 has no file of its own; its sounds go into the AUDO chunk that Build writes with
    // group number 0.
    for (size_t group = 1; group < m_audioGroups.size(); ++group) {
        const std::vector<uint8_t> file = BuildAudioGroup(int32_t(group));
        const std::string name = folder + "audiogroup" + std::to_string(group) + ".dat";
        std::ofstream(name, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    return path;
}

// Holds the state of one build. Indexes, labels and counters pile up in the members as the chunks
// are written, so an instance serves for one call of Build. It refers to the TestGame and keeps
// pointers into its rooms, so the game must outlive it and stay unchanged meanwhile.
class CGameFileBuilder
{
  public:
    explicit CGameFileBuilder(const TestGame& game) : m_game(game) {}
    std::vector<uint8_t> Build();

  private:
    // One entry of the CODE chunk. Its position in m_codes is the code index that scripts, events,
    // rooms and timelines store. An entry with an owner has an empty code member and takes bytes,
    // locals and flags from the owner.
    struct SCodeUnit
    {
        std::string name;
        SAssembledCode code;
        int32_t owner = -1; // code index whose bytecode this entry shares
        // Byte offset of the entry's label within the owner's bytecode; 0 for an entry with
        // bytecode of its own.
        uint32_t startOffset = 0;
        uint32_t address = 0; // file offset of the bytecode, once written
    };
    int32_t AddCode(const std::string& name, const std::string& text);
    void AssembleAll();
    int32_t ObjectIndex(const std::string& name, const std::string& user) const;
    int32_t RoomIndex(const std::string& name) const;
    // The one switch between the two forms of CODE, VARI and FUNC. The three must agree, since the
    // chains in VARI and FUNC run through words that CODE has written.
    bool NewLayout() const { return m_game.m_header.bytecodeVersion >= 15; }

    void StringRef(const std::string& text);
    void OptionalStringRef(const std::string& text);
    void List(const std::vector<CDataFileImage::Label>& labels);
    std::vector<CDataFileImage::Label> Labels(size_t count);

    void WriteGEN8();
    void WriteOPTN();
    void WriteFEAT();
    void WriteSCPT();
    void WriteCodeList(const char* tag, const std::vector<int32_t>& codes);
    void WriteOBJT();
    void WriteROOM();
    // A reference to page entry `entry` (declaration index) for a chunk naming it.
    void PageEntryRef(int32_t entry, const char* user);
    void WriteSPRT();
    void WriteFONT();
    void WritePATH();
    void WriteFEDS();
    void WriteTPAG();
    void WriteTGIN();
    void WriteTXTR();
    void WriteEMBI();
    void WriteRawChunks();
    void WriteCODE();
    void WriteOldCodeEntries(const std::vector<CDataFileImage::Label>& entries);
    void WriteNewCodeEntries(const std::vector<CDataFileImage::Label>& entries);
    void WriteVARI();
    void WriteFUNC();
    void WriteSTRG();

    const TestGame& m_game;
    CDataFileImage m_image;
    CStringTable m_strings;
    // Runs parallel to m_strings: label i belongs to string i. It may lag behind while code is
    // assembled, as Asm_Assemble is handed the string table but no labels; StringRef and WriteSTRG
    // catch up.
    std::vector<CDataFileImage::Label> m_stringLabels;
    std::vector<SCodeUnit> m_codes;
    // Code index per script, in order of declaration. It holds -1 for a script that shares
    // bytecode until the second pass of AssembleAll fills it in.
    std::vector<int32_t> m_scriptCodes;
    std::vector<int32_t> m_globalInitCodes;
    std::vector<int32_t> m_gameEndCodes;
    std::vector<std::map<std::pair<int32_t, int32_t>, int32_t>>
        m_eventCodes; // per object: (type, number) -> code
    std::vector<int32_t> m_roomCodes;
    std::vector<std::vector<int32_t>> m_timelineCodes; // per timeline and moment, -1 for none
    // Per room, the instances with their ids, object indexes and code indexes. Empty rooms have an
    // element too, so that room indexes match.
    std::vector<std::vector<SRoomPlacement>> m_placed;
    // Created at the start of Build and bound in WriteTPAG, so chunks written before TPAG can
    // already refer to page entries.
    std::vector<CDataFileImage::Label> m_pageEntryLabels;
    // Counts on across all rooms, so an instance id is unique in the game. Its value after the
    // last room goes into GEN8.
    int32_t m_nextInstanceId = TestGame::kFirstInstanceId;
    int32_t m_nextLayerId = 1;
};

namespace {

// Indexed by event type and used in the names of code entries. A new event type needs a name here
// as well: an array with too few initializers ends in null pointers, and AssembleAll builds a
// string from the element.
const char* const kEventNames[kEventTypeCount] = {
    "Create", "Destroy",  "Alarm",      "Step",   "Collision", "Keyboard", "Mouse",     "Other",
    "Draw",   "KeyPress", "KeyRelease", "Type11", "CleanUp",   "Gesture",  "PreCreate",
};

// The instance type word of a VARI entry, written in the new layout only. Instance scope takes the
// default branch and gives -1.
int32_t VariInstanceType(EVariableScope scope)
{
    switch (scope) {
    case EVariableScope::Global:
        return -5;
    case EVariableScope::Local:
        return -7;
    case EVariableScope::Builtin:
        return -6;
    default:
        return -1;
    }
}

// Every occurrence of one VARI or FUNC entry, in file order.
struct SChain
{
    std::string name;
    EVariableScope scope = EVariableScope::Instance;
    std::vector<uint32_t> instructions; // file offsets of the instruction words
};

} // namespace

// Assembles one piece of code and returns its index in m_codes. The order of these calls is thus
// the order of the entries in CODE, and changing it renumbers the code.
int32_t CGameFileBuilder::AddCode(const std::string& name, const std::string& text)
{
    SCodeUnit unit;
    unit.name = name;
    try {
        unit.code = Asm_Assemble(text, m_strings);
    } catch (const CAsmError& e) {
        // Keeps the line number and puts the entry's name in front of the message, since a line
        // number alone does not tell which of the many code texts it belongs to.
        throw CAsmError(e.Line(), name + ": " + e.what());
    }
    m_codes.push_back(std::move(unit));
    return static_cast<int32_t>(m_codes.size() - 1);
}

// Returns the first object of that name, so with duplicate names the earlier declaration wins. The
// user argument serves the error message only.
int32_t CGameFileBuilder::ObjectIndex(const std::string& name, const std::string& user) const
{
    for (size_t i = 0; i < m_game.m_objects.size(); ++i)
        if (!m_game.m_objects[i].empty && m_game.m_objects[i].name == name) return static_cast<int32_t>(i);
    throw std::invalid_argument(user + ": no object named " + name);
}

int32_t CGameFileBuilder::RoomIndex(const std::string& name) const
{
    for (size_t i = 0; i < m_game.m_rooms.size(); ++i)
        if (!m_game.m_rooms[i].empty && m_game.m_rooms[i].name == name) return static_cast<int32_t>(i);
    throw std::invalid_argument("room order: no room named " + name);
}

// Fills m_codes and the lists of code indexes that the chunk writers read. Each list gets an
// element for every declaration, empty slots included, because the writers pair them up by
// position.
void CGameFileBuilder::AssembleAll()
{
    for (const TestGame::SScriptDef& s : m_game.m_scripts) {
        if (!s.owner.empty()) {
            m_scriptCodes.push_back(-1); // resolved below, once every owner exists
            continue;
        }
        m_scriptCodes.push_back(AddCode("vxl_Script_" + s.name, s.code));
    }
    // A second pass, so that a script may share the bytecode of one declared after it. Only
    // scripts without an owner qualify as owners, which keeps sharing one level deep:
    // m_codes[unit.owner] is sure to hold real bytecode.
    for (size_t i = 0; i < m_game.m_scripts.size(); ++i) {
        const TestGame::SScriptDef& s = m_game.m_scripts[i];
        if (s.owner.empty()) continue;
        if (!NewLayout())
            throw std::invalid_argument("script " + s.name +
                                        ": shared bytecode needs bytecode version 15 or later");
        int32_t owner = -1;
        // The search runs to the end, so of several scripts with the owner's name the last one is
        // taken.
        for (size_t j = 0; j < m_game.m_scripts.size(); ++j)
            if (m_game.m_scripts[j].name == s.owner && m_game.m_scripts[j].owner.empty())
                owner = m_scriptCodes[j];
        if (owner < 0) throw std::invalid_argument("script " + s.name + ": no script named " + s.owner);
        auto label = m_codes[owner].code.labels.find(s.label);
        if (label == m_codes[owner].code.labels.end())
            throw std::invalid_argument("script " + s.name + ": no label " + s.label + " in " + s.owner);
        SCodeUnit unit;
        unit.name = "vxl_Script_" + s.name;
        unit.owner = owner;
        // The offset is copied out before push_back, which may reallocate m_codes and move the
        // unit that the label belongs to.
        unit.startOffset = label->second;
        m_codes.push_back(std::move(unit));
        m_scriptCodes[i] = static_cast<int32_t>(m_codes.size() - 1);
    }
    for (size_t i = 0; i < m_game.m_globalInit.size(); ++i)
        m_globalInitCodes.push_back(AddCode("vxl_GlobalScript_" + std::to_string(i), m_game.m_globalInit[i]));
    for (size_t i = 0; i < m_game.m_gameEnd.size(); ++i)
        m_gameEndCodes.push_back(AddCode("vxl_GameEnd_" + std::to_string(i), m_game.m_gameEnd[i]));

    for (const TestGame::SObjectDef& object : m_game.m_objects) {
        std::map<std::pair<int32_t, int32_t>, int32_t> events;
        for (const SEventCode& e : object.events) {
            const int32_t type = static_cast<int32_t>(e.type);
            if (type < 0 || type >= kEventTypeCount)
                throw std::invalid_argument(object.name + ": event type out of range");
            // For an event that names another object, that object's index replaces the event
            // number. A collision with the object at index 3 gets the key (type of Collision, 3).
            const int32_t number = e.otherObject.empty() ? e.number : ObjectIndex(e.otherObject, object.name);
            const std::string name =
                "vxl_Object_" + object.name + "_" + kEventNames[type] + "_" + std::to_string(number);
            // A second event with the same type and number replaces the first in the map. The
            // first one's code entry stays in m_codes, so later code indexes still count it.
            events[{type, number}] = e.rawCode ? e.codeIndex : AddCode(name, e.code);
        }
        m_eventCodes.push_back(std::move(events));
    }

    for (const STimeline& timeline : m_game.m_timelines) {
        std::vector<int32_t> codes;
        for (const STimelineMoment& m : timeline.moments) {
            const std::string name = "vxl_Timeline_" + timeline.name + "_" + std::to_string(m.step);
            // A raw index takes precedence over code text. A moment with neither gets -1, which
            // keeps the list in step with the moments.
            codes.push_back(m.rawCodeIndex ? *m.rawCodeIndex : m.code.empty() ? -1 : AddCode(name, m.code));
        }
        m_timelineCodes.push_back(std::move(codes));
    }

    for (const TestGame::SRoomDef& room : m_game.m_rooms) {
        const std::string& cc = room.options.creationCode;
        m_roomCodes.push_back(cc.empty() ? -1 : AddCode("vxl_RoomCC_" + room.name + "_Create", cc));
        std::vector<SRoomPlacement> placed;
        for (const SRoomInstance& inst : room.instances) {
            // An instance without an object name uses its objectIndex unchanged; a name must
            // belong to a declared object or the build throws.
            const int32_t object = inst.object.empty() ? inst.objectIndex : ObjectIndex(inst.object, "room " + room.name);
            // Ids follow the order of rooms and of instances within them. Adding an instance to an
            // early room shifts the ids of those after it, along with the names of their code
            // entries, which contain the id.
            SRoomPlacement p{&inst, m_nextInstanceId++, object, -1, -1};
            const std::string prefix = "vxl_RoomCC_" + room.name + "_" + std::to_string(p.id);
            if (!inst.creationCode.empty()) p.creationCode = AddCode(prefix + "_Create", inst.creationCode);
            if (!inst.preCreateCode.empty())
                p.preCreateCode = AddCode(prefix + "_PreCreate", inst.preCreateCode);
            placed.push_back(p);
        }
        m_placed.push_back(std::move(placed));
    }
}

// Writes a reference to a text whose place in the file is not known yet. The text is interned, so
// equal texts share one label, and WriteSTRG binds that label. A text first used after STRG has
// been written would get a label that nothing binds.
void CGameFileBuilder::StringRef(const std::string& text)
{
    const uint32_t index = m_strings.Intern(text);
    // More than one label may be due here, since assembling code can have added strings since the
    // last call.
    while (m_stringLabels.size() < m_strings.Count())
        m_stringLabels.push_back(m_image.NewLabel());
    m_image.RefTo(m_stringLabels[index], 4); // references point at the text, after its length
}

// Writes 0 for an empty text where StringRef would intern it and refer to an empty string in STRG.
void CGameFileBuilder::OptionalStringRef(const std::string& text)
{
    if (text.empty())
        m_image.U32(0);
    else
        StringRef(text);
}

std::vector<CDataFileImage::Label> CGameFileBuilder::Labels(size_t count)
{
    return m_image.NewLabels(count);
}

void CGameFileBuilder::List(const std::vector<CDataFileImage::Label>& labels)
{
    m_image.List(labels);
}

void CGameFileBuilder::WriteGEN8()
{
    const SGameHeader& h = m_game.m_header;
    const uint8_t v = h.bytecodeVersion;
    const uint32_t chunk = m_image.BeginChunk("GEN8");
    m_image.U8(h.debuggerDisabled ? 1 : 0);
    m_image.U8(v);
    m_image.U16(0);
    StringRef(h.fileName);
    OptionalStringRef(h.configName);
    // One above the last id handed out. It is final already, because AssembleAll has numbered the
    // instances of all rooms before this chunk is written.
    m_image.I32(m_nextInstanceId);
    m_image.I32(h.nextTileId);
    m_image.I32(h.gameId);
    m_image.Bytes(h.guid.data(), h.guid.size());
    StringRef(h.projectName);
    // The record grows with the version; the room order follows its last field.
    if (v >= 8) {
        m_image.I32(h.major);
        m_image.I32(h.minor);
        m_image.I32(h.release);
        m_image.I32(h.build);
        m_image.I32(h.windowWidth);
        m_image.I32(h.windowHeight);
        m_image.U32(h.flags);
        m_image.Zero(28);
    }
    // Each test adds fields on top of those before it. Version 13, for example, gets the display
    // name, both 64-bit fields and the zero word, but neither the debugger port nor the block
    // after the room order.
    if (v >= 10) OptionalStringRef(h.displayName);
    if (v >= 11) m_image.U64(0);
    if (v >= 12) m_image.U64(h.functionMask);
    if (v >= 13) m_image.U32(0);
    if (v >= 14) m_image.U32(h.debuggerPort);

    m_image.I32(static_cast<int32_t>(m_game.m_roomOrder.size()));
    // The order is stored as room indexes. A name repeated in the order is written again, and an
    // unknown one ends the build with an exception.
    for (const std::string& room : m_game.m_roomOrder)
        m_image.I32(RoomIndex(room));
    if (v >= 14) {
        m_image.Zero(40);
        m_image.F32(h.gameSpeed);
    }
    m_image.EndChunk(chunk);
}

void CGameFileBuilder::WriteOPTN()
{
    const SGameOptions& o = m_game.m_options;
    const uint32_t chunk = m_image.BeginChunk("OPTN");
    if (!o.oldLayout) {
        m_image.I32(INT32_MIN); // a negative first field selects this layout
        m_image.I32(2);
        m_image.U32(o.flags);
        m_image.U32(0);
        m_image.I32(o.number);
        m_image.U32(o.windowColour);
        m_image.Zero(12);
        m_image.U32(0);
        m_image.U32(0);
        m_image.Zero(8);
        m_image.U32(0);
        m_image.U32(0);
    } else {
        // One i32 per option: which flag-word bit each offset stands for.
        static constexpr std::pair<uint32_t, int> kFlagFields[] = {
            {0, 0},    {4, 1},    {8, 2},    {12, 3},   {16, 4},   {24, 5},   {28, 6},  {52, 8},
            {60, 9},   {64, 10},  {68, 11},  {72, 12},  {76, 13},  {80, 14},  {88, 15}, {92, 16},
            {108, 17}, {116, 18}, {124, 20}, {128, 21}, {132, 22}, {136, 23},
        };
        const uint32_t base = m_image.Size();
        m_image.Zero(140);
        // Spreads the flag word over separate fields. With flags 0x100 only bit 8 is set, so the
        // word at base + 52 becomes 1 and the other flag fields 0. Bits 7 and 19 have no field
        // here and are dropped.
        for (const auto& [offset, bit] : kFlagFields)
            m_image.PatchU32(base + offset, (o.flags >> bit) & 1);
        // Offsets 20 and 32 are left out of the flag table because they hold these two numbers.
        // The remaining gaps in the 140 bytes stay zero.
        m_image.PatchU32(base + 20, static_cast<uint32_t>(o.number));
        m_image.PatchU32(base + 32, o.windowColour);
    }
    m_image.U32(static_cast<uint32_t>(o.constants.size()));
    for (const auto& [name, value] : o.constants) {
        StringRef(name);
        StringRef(value);
    }
    m_image.EndChunk(chunk);
}

void CGameFileBuilder::WriteFEAT()
{
    const uint32_t chunk = m_image.BeginChunk("FEAT");
    m_image.U32(static_cast<uint32_t>(m_game.m_features.size()));
    for (const std::string& f : m_game.m_features)
        StringRef(f);
    m_image.EndChunk(chunk);
}

void CGameFileBuilder::WriteSCPT()
{
    const uint32_t chunk = m_image.BeginChunk("SCPT");
    const auto entries = Labels(m_game.m_scripts.size());
    List(entries);
    for (size_t i = 0; i < entries.size(); ++i) {
        m_image.Bind(entries[i]);
        StringRef(m_game.m_scripts[i].name);
        // The top bit marks a constructor and the rest is the code index: index 5 becomes
        // 0x80000005 for a constructor and 5 otherwise.
        m_image.U32(uint32_t(m_scriptCodes[i]) | (m_game.m_scripts[i].constructor ? 0x80000000u : 0));
    }
    m_image.EndChunk(chunk);
}

void CGameFileBuilder::WriteCodeList(const char* tag, const std::vector<int32_t>& codes)
{
    const uint32_t chunk = m_image.BeginChunk(tag);
    m_image.U32(static_cast<uint32_t>(codes.size()));
    for (int32_t c : codes)
        m_image.I32(c);
    m_image.EndChunk(chunk);
}

void CGameFileBuilder::WriteOBJT()
{
    std::vector<SObjectRecord> records;
    for (size_t i = 0; i < m_game.m_objects.size(); ++i) {
        const TestGame::SObjectDef& object = m_game.m_objects[i];
        // -100 is the parent index of an object without a parent. It is replaced below when a
        // parent is named.
        SObjectRecord record{object.empty, object.name, object.options, -100, m_eventCodes[i]};
        // Looked up over the whole object list, so a parent may be declared after its child.
        if (!object.empty && !object.options.parent.empty())
            record.parentIndex = ObjectIndex(object.options.parent, object.name);
        records.push_back(std::move(record));
    }
    ObjectWriter_WriteOBJT(m_image, records, m_game.m_header.bytecodeVersion,
                           [this](const std::string& text) { StringRef(text); });
}

void CGameFileBuilder::WriteROOM()
{
    std::vector<SRoomRecordData> rooms;
    for (size_t i = 0; i < m_game.m_rooms.size(); ++i) {
        const TestGame::SRoomDef& room = m_game.m_rooms[i];
        rooms.push_back({room.empty, room.name, room.options, m_roomCodes[i], m_placed[i]});
    }
    RoomWriter_WriteROOM(m_image, rooms, &m_nextLayerId, [this](const std::string& text) { StringRef(text); });
}

// The range check is done against the labels, which match the declared page entries one to one. An
// entry of -1 is refused like any other out of range, so callers cannot use it to mean no image.
void CGameFileBuilder::PageEntryRef(int32_t entry, const char* user)
{
    if (entry < 0 || static_cast<size_t>(entry) >= m_pageEntryLabels.size())
        throw std::invalid_argument(std::string(user) + ": no page entry " + std::to_string(entry));
    m_image.RefTo(m_pageEntryLabels[static_cast<size_t>(entry)]);
}

void CGameFileBuilder::WriteSPRT()
{
    // No chunk at all is written without sprites. Fonts, paths, effects, texture groups and
    // embedded images do the same, while SCPT, OBJT, TPAG and TXTR appear even when empty.
    if (m_game.m_sprites.empty()) return;
    SpriteWriter_WriteSPRT(
        m_image, m_game.m_sprites, m_game.m_header.major >= 2, [this](const std::string& text) { StringRef(text); },
        [this](int32_t entry) { PageEntryRef(entry, "sprite frame"); });
}

void CGameFileBuilder::WritePATH()
{
    if (m_game.m_paths.empty()) return;
    const uint32_t chunk = m_image.BeginChunk("PATH");
    m_image.SlotTable(
        m_game.m_paths, [](const SPathDef& p) { return p.empty; },
        [this](const SPathDef& p) {
            StringRef(p.name);
            m_image.I32(p.kind);
            m_image.U32(p.closed ? 1 : 0);
            m_image.I32(p.precision);
            m_image.U32(static_cast<uint32_t>(p.points.size()));
            for (const SPathDef::SPoint& point : p.points) {
                m_image.F32(point.x);
                m_image.F32(point.y);
                m_image.F32(point.speed);
            }
        });
    m_image.EndChunk(chunk);
}

// A word the loader does not read, the entry count, the entry offsets; each entry holds
// the offsets of its name and its information text.
void CGameFileBuilder::WriteFEDS()
{
    if (m_game.m_effects.empty()) return;
    const uint32_t chunk = m_image.BeginChunk("FEDS");
    m_image.U32(0);
    m_image.SlotTable(
        m_game.m_effects, [](const TestGame::SEffectDef&) { return false; },
        [this](const TestGame::SEffectDef& e) {
            // Raw offsets go out as plain numbers, with no label behind them, so they do not move
            // with the strings.
            if (e.raw) {
                m_image.U32(e.nameOffset);
                m_image.U32(e.infoOffset);
                return;
            }
            StringRef(e.name);
            StringRef(e.info);
        });
    m_image.EndChunk(chunk);
}

void CGameFileBuilder::WriteFONT()
{
    if (m_game.m_fonts.empty()) return;
    FontWriter_WriteFONT(
        m_image, m_game.m_fonts, m_game.m_header.bytecodeVersion >= 17,
        [this](const std::string& text) { StringRef(text); },
        [this](int32_t entry) { PageEntryRef(entry, "font page"); });
}

void CGameFileBuilder::WriteTPAG()
{
    const uint32_t chunk = m_image.BeginChunk("TPAG");
    // The labels come from Build and are not made here: sprites, fonts and backgrounds have
    // already referred to them, and fresh ones would leave those references unbound.
    const auto& entries = m_pageEntryLabels;
    List(entries);
    for (size_t i = 0; i < entries.size(); ++i) {
        const STexturePageEntry& e = m_game.m_pageEntries[i];
        m_image.Bind(entries[i]);
        // The order of this list is the order in the file. Eleven 16-bit fields make 22 bytes, so
        // an entry that starts on a multiple of four is padded to 24. The cast keeps the bits of
        // negative values: -1 is written as 0xFFFF.
        for (int16_t field : {e.sourceX, e.sourceY, e.sourceWidth, e.sourceHeight, e.xOffset, e.yOffset,
                              e.cropWidth, e.cropHeight, e.untrimmedWidth, e.untrimmedHeight, e.texture})
            m_image.U16(static_cast<uint16_t>(field));
        m_image.Align4();
    }
    m_image.EndChunk(chunk);
}

void CGameFileBuilder::WriteTGIN()
{
    if (m_game.m_textureGroups.empty()) return;
    const uint32_t chunk = m_image.BeginChunk("TGIN");
    m_image.U32(1); // version
    const auto entries = Labels(m_game.m_textureGroups.size());
    List(entries);
    for (size_t i = 0; i < entries.size(); ++i) {
        const STextureGroup& g = m_game.m_textureGroups[i];
        // The order here fixes both the five references in the entry and the lists after it.
        // Pointers avoid copying the lists and stay valid because the groups belong to the game.
        const std::vector<const std::vector<int32_t>*> lists = {&g.textures, &g.sprites, &g.spineSprites,
                                                                &g.fonts, &g.tilesets};
        const auto listLabels = Labels(lists.size());
        m_image.Bind(entries[i]);
        StringRef(g.name);
        StringRef(g.directory);
        StringRef(g.extension);
        m_image.I32(g.loadType);
        for (CDataFileImage::Label l : listLabels)
            m_image.RefTo(l);
        // The lists follow their own entry directly, before the next entry is bound. An empty list
        // still gets its label bound and a count of 0, since the entry refers to it.
        for (size_t k = 0; k < lists.size(); ++k) {
            m_image.Bind(listLabels[k]);
            m_image.U32(static_cast<uint32_t>(lists[k]->size()));
            for (int32_t id : *lists[k])
                m_image.I32(id);
        }
    }
    m_image.EndChunk(chunk);
}

void CGameFileBuilder::WriteEMBI()
{
    if (m_game.m_embeddedImages.empty()) return;
    const uint32_t chunk = m_image.BeginChunk("EMBI");
    m_image.U32(1); // version
    m_image.U32(static_cast<uint32_t>(m_game.m_embeddedImages.size()));
    for (const auto& [name, entry] : m_game.m_embeddedImages) {
        StringRef(name);
        // Does the same check as PageEntryRef, but with the image's name in the message. This
        // chunk comes after TPAG, so these references go backwards to labels already bound.
        if (entry < 0 || static_cast<size_t>(entry) >= m_pageEntryLabels.size())
            throw std::invalid_argument("embedded image " + name + ": no page entry " +
                                        std::to_string(entry));
        m_image.RefTo(m_pageEntryLabels[static_cast<size_t>(entry)]);
    }
    m_image.EndChunk(chunk);
}

void CGameFileBuilder::WriteTXTR()
{
    const uint32_t chunk = m_image.BeginChunk("TXTR");
    const auto entries = Labels(m_game.m_textures.size());
    const auto images = Labels(m_game.m_textures.size());
    List(entries);
    for (size_t i = 0; i < entries.size(); ++i) {
        const STexture& t = m_game.m_textures[i];
        m_image.Bind(entries[i]);
        m_image.U32(t.flags);
        m_image.U32(t.mipLevels);
        m_image.U32(static_cast<uint32_t>(t.image.size()));
        m_image.I32(t.width);
        m_image.I32(t.height);
        m_image.U32(t.fileNumber);
        if (t.image.empty())
            m_image.U32(0); // the image lives in an external file
        else
            m_image.RefTo(images[i]);
    }
    // The image data follows after all the records. The test for an empty image must match the one
    // above: a record refers to its image label only if the image has bytes, and that label is
    // bound here.
    for (size_t i = 0; i < entries.size(); ++i) {
        const STexture& t = m_game.m_textures[i];
        if (t.image.empty()) continue;
        m_image.Bind(images[i]);
        m_image.Bytes(t.image.data(), t.image.size());
        m_image.Align4();
    }
    m_image.EndChunk(chunk);
}

void CGameFileBuilder::WriteRawChunks()
{
    for (const auto& [tag, payload] : m_game.m_rawChunks) {
        const uint32_t chunk = m_image.BeginChunk(tag);
        m_image.Bytes(payload.data(), payload.size());
        m_image.EndChunk(chunk);
    }
}

void CGameFileBuilder::WriteCODE()
{
    const uint32_t chunk = m_image.BeginChunk("CODE");
    // One label for every code entry, shared ones included. Either branch also sets the addresses
    // that WriteVARI and WriteFUNC add to their reference offsets, so this chunk has to be written
    // before those two.
    const auto entries = Labels(m_codes.size());
    List(entries);
    if (NewLayout())
        WriteNewCodeEntries(entries);
    else
        WriteOldCodeEntries(entries);
    m_image.EndChunk(chunk);
}

// Old layout: name, length and the bytecode itself, in the old opcode numbering.
void CGameFileBuilder::WriteOldCodeEntries(const std::vector<CDataFileImage::Label>& entries)
{
    // No entry has an owner here, as AssembleAll refuses shared bytecode before version 15.
    for (size_t i = 0; i < m_codes.size(); ++i) {
        SCodeUnit& unit = m_codes[i];
        m_image.Bind(entries[i]);
        StringRef(unit.name);
        // The size of the untranslated bytecode holds for the old form too, because an instruction
        // word becomes exactly one word and operands are copied as they are. For the same reason
        // the offsets of variable and function references stay right.
        m_image.U32(static_cast<uint32_t>(unit.code.bytes.size()));
        unit.address = m_image.Size();
        const std::vector<uint8_t>& bytes = unit.code.bytes;
        for (size_t pc = 0; pc + 4 <= bytes.size();) {
            uint32_t word = 0;
            // The word is put together from its bytes, lowest first, so the result does not depend
            // on the byte order of the machine.
            for (int b = 0; b < 4; ++b)
                word |= static_cast<uint32_t>(bytes[pc + b]) << (8 * b);
            const std::optional<uint32_t> old = bytecode::Bytecode_ToOldWord(word);
            if (!old)
                throw std::invalid_argument(unit.name + ": an instruction at byte " + std::to_string(pc) +
                                            " has no form in bytecode before version 15");
            m_image.U32(*old);
            // The size comes from the word in the new numbering, not from the translated one. An
            // instruction at byte 12 with an 8-byte operand moves pc on by 12, to 24.
            const uint32_t operand = bytecode::Bytecode_OperandSize(word);
            m_image.Bytes(bytes.data() + pc + 4, std::min<size_t>(operand, bytes.size() - pc - 4));
            pc += 4 + operand;
        }
    }
}

void CGameFileBuilder::WriteNewCodeEntries(const std::vector<CDataFileImage::Label>& entries)
{
    // Entries first; each entry's block offset is relative to its own field, so the
    // fields are filled in once the blocks below have their addresses.
    std::vector<uint32_t> fields(m_codes.size());
    for (size_t i = 0; i < m_codes.size(); ++i) {
        const SCodeUnit& unit = m_codes[i];
        // A shared entry repeats the owner's full length, locals and argument count. Only its name
        // and start offset are its own.
        const SAssembledCode& code = unit.owner >= 0 ? m_codes[unit.owner].code : unit.code;
        m_image.Bind(entries[i]);
        StringRef(unit.name);
        m_image.U32(static_cast<uint32_t>(code.bytes.size()));
        m_image.U16(static_cast<uint16_t>(code.locals.size()));
        // The argument count takes the low 13 bits and the flags the three above them: 2 arguments
        // with flags 1 give 0x2002.
        m_image.U16(static_cast<uint16_t>((code.argCount & 0x1FFF) | (code.flags << 13)));
        fields[i] = m_image.Size();
        m_image.U32(0);
        m_image.U32(unit.startOffset);
    }
    for (size_t i = 0; i < m_codes.size(); ++i) {
        SCodeUnit& unit = m_codes[i];
        // Shared entries add no bytes. Their address stays 0, which is why the chain writers skip
        // them and the loop below reads the address of the owner.
        if (unit.owner >= 0) continue;
        unit.address = m_image.Size();
        m_image.Bytes(unit.code.bytes.data(), unit.code.bytes.size());
    }
    for (size_t i = 0; i < m_codes.size(); ++i) {
        const SCodeUnit& unit = m_codes[i];
        const uint32_t block = unit.owner >= 0 ? m_codes[unit.owner].address : unit.address;
        // With the field at 1000 and the block at 1600, the field gets 600. This needs a loop of
        // its own, since the blocks must have their addresses first.
        m_image.PatchU32(fields[i], block - fields[i]);
    }
}

// Gathers the uses of each variable over all code, then writes one entry per variable and threads
// its uses into a chain by patching the operand words already written in CODE.
void CGameFileBuilder::WriteVARI()
{
    std::vector<SChain> chains;
    std::map<std::pair<std::string, EVariableScope>, size_t> byKey;
    size_t maxLocals = 0;
    for (const SCodeUnit& unit : m_codes) {
        if (unit.owner >= 0) continue;
        maxLocals = std::max(maxLocals, unit.code.locals.size());
        for (const SCodeReference& ref : unit.code.variables) {
            // The key is name and scope together, so a global and an instance variable of the same
            // name get separate entries. emplace leaves an existing key alone; the size passed to
            // it is the index a new chain is about to take.
            auto [it, added] = byKey.emplace(std::make_pair(ref.name, ref.scope), chains.size());
            if (added) chains.push_back({ref.name, ref.scope, {}});
            chains[it->second].instructions.push_back(unit.address + ref.offset);
        }
    }

    const bool newLayout = NewLayout();
    const uint32_t chunk = m_image.BeginChunk("VARI");
    if (newLayout) {
        uint32_t globals = 0, instances = 0;
        for (const SChain& c : chains) {
            globals += c.scope == EVariableScope::Global;
            instances += c.scope == EVariableScope::Instance;
        }
        m_image.U32(globals);
        m_image.U32(instances);
        m_image.U32(static_cast<uint32_t>(maxLocals));
    }
    // Ids count from 0 separately in each scope, in order of first use. Globals a and b get 0 and
    // 1, and a following instance variable c gets 0 again. Builtin variables take no number and
    // store -6.
    std::map<EVariableScope, int32_t> nextId;
    for (SChain& c : chains) {
        // The distances below are unsigned and lead forward, so the offsets must ascend.
        std::sort(c.instructions.begin(), c.instructions.end());
        StringRef(c.name);
        if (newLayout) {
            m_image.I32(VariInstanceType(c.scope));
            m_image.I32(c.scope == EVariableScope::Builtin ? -6 : nextId[c.scope]++);
        }
        m_image.I32(static_cast<int32_t>(c.instructions.size()));
        // There is at least one occurrence, because a chain is created together with its first.
        m_image.U32(c.instructions.front());
        // Each operand word keeps its flag bits and holds the distance in bytes to the
        // next occurrence; the last one's distance is never read.
        const uint32_t distanceMask = newLayout ? 0x0FFFFFFF : 0x1FFFFFFF;
        for (size_t i = 0; i < c.instructions.size(); ++i) {
            // The operand word follows the 4-byte instruction word. For instructions at 1000, 1012
            // and 1040, the words at 1004, 1016 and 1044 get the distances 12, 28 and 0.
            const uint32_t at = c.instructions[i] + 4;
            // The flags are read before the patch below overwrites the word. The new layout keeps
            // the top four bits, the old one the top three.
            const uint32_t flags = m_image.ReadU32(at) & ~distanceMask;
            if (!newLayout && (m_image.ReadU32(at) & bytecode::kRefReferenceMode))
                throw std::invalid_argument("variable " + c.name +
                                            ": reference mode needs bytecode version 15 or later");
            const uint32_t distance =
                i + 1 < c.instructions.size() ? c.instructions[i + 1] - c.instructions[i] : 0;
            m_image.PatchU32(at, flags | (distance & distanceMask));
        }
    }
    // The loader links nothing from a VARI chunk under 32 bytes. An old-layout table of one
    // or two entries is brought up to that with a repeat of the first name that has no
    // occurrences, and a tail shorter than an entry, which the loader skips.
    if (!newLayout && !chains.empty() && chains.size() <= 2) {
        if (chains.size() == 1) {
            StringRef(chains[0].name);
            m_image.I32(0);
            m_image.U32(0);
        }
        m_image.Zero(8);
    }
    m_image.EndChunk(chunk);
}

// Chains function references much as WriteVARI does with variables, but by name alone, as
// functions have no scope here. The scope put into the chain is a filler that is not written.
void CGameFileBuilder::WriteFUNC()
{
    std::vector<SChain> chains;
    std::map<std::string, size_t> byName;
    for (const SCodeUnit& unit : m_codes) {
        if (unit.owner >= 0) continue;
        for (const SCodeReference& ref : unit.code.functions) {
            auto [it, added] = byName.emplace(ref.name, chains.size());
            if (added) chains.push_back({ref.name, EVariableScope::Instance, {}});
            chains[it->second].instructions.push_back(unit.address + ref.offset);
        }
    }

    // The new layout chains the operand words themselves, the old one the instructions.
    const bool newLayout = NewLayout();
    const uint32_t chunk = m_image.BeginChunk("FUNC");
    if (newLayout) m_image.U32(static_cast<uint32_t>(chains.size()));
    for (SChain& c : chains) {
        std::sort(c.instructions.begin(), c.instructions.end());
        StringRef(c.name);
        m_image.I32(static_cast<int32_t>(c.instructions.size()));
        // For calls at 2000 and 2024 the new layout stores 2004 and the old one 2000. The distance
        // is 24 in both, since operand words lie as far apart as their instructions.
        m_image.U32(c.instructions.front() + (newLayout ? 4 : 0));
        for (size_t i = 0; i < c.instructions.size(); ++i) {
            const uint32_t distance =
                i + 1 < c.instructions.size() ? c.instructions[i + 1] - c.instructions[i] : 0;
            // Overwrites the whole operand word; unlike a variable's, it has no flag bits to keep.
            m_image.PatchU32(c.instructions[i] + 4, distance);
        }
    }
    if (newLayout) {
        m_image.U32(static_cast<uint32_t>(m_codes.size()));
        // One record per code entry, in the order of CODE. A shared entry lists the owner's
        // locals, which agrees with the count that WriteNewCodeEntries stored for it.
        for (const SCodeUnit& unit : m_codes) {
            const std::vector<std::string>& locals =
                unit.owner >= 0 ? m_codes[unit.owner].code.locals : unit.code.locals;
            m_image.U32(static_cast<uint32_t>(locals.size()));
            StringRef(unit.name);
            for (size_t i = 0; i < locals.size(); ++i) {
                m_image.U32(static_cast<uint32_t>(i));
                StringRef(locals[i]);
            }
        }
    }
    m_image.EndChunk(chunk);
}

void CGameFileBuilder::WriteSTRG()
{
    // Strings interned without a reference, such as those of the curves and sequences, have no
    // label yet and need one for the list.
    while (m_stringLabels.size() < m_strings.Count())
        m_stringLabels.push_back(m_image.NewLabel());
    const uint32_t chunk = m_image.BeginChunk("STRG");
    List(m_stringLabels);
    for (uint32_t i = 0; i < m_strings.Count(); ++i) {
        const std::string& text = m_strings.Text(i);
        m_image.Bind(m_stringLabels[i]);
        // The length leaves out the closing zero byte. "abc" takes 4 + 3 + 1 = 8 bytes and needs
        // no padding, while "abcd" takes 9 and is padded to 12. Labels mark the length word, which
        // is why StringRef adds 4.
        m_image.U32(static_cast<uint32_t>(text.size()));
        m_image.Bytes(text.data(), text.size());
        m_image.U8(0);
        m_image.Align4();
    }
    m_image.EndChunk(chunk);
}

std::vector<uint8_t> CGameFileBuilder::Build()
{
    AssembleAll();
    // Has to come before the first chunk that names a page entry, because PageEntryRef checks
    // against the number of these labels.
    m_pageEntryLabels = Labels(m_game.m_pageEntries.size());
    WriteGEN8();
    WriteOPTN();
    // Passes the writers outside this class the same string table and labels, so a text they share
    // with other chunks is stored once.
    const StringRefFn stringRef = [this](const std::string& text) { StringRef(text); };
    if (!m_game.m_languages.empty() || !m_game.m_languageKeys.empty())
        LangTagsWriter_WriteLANG(m_image, m_game.m_languageKeys, m_game.m_languages, stringRef);
    if (!m_game.m_extensions.empty()) ExtensionWriter_WriteEXTN(m_image, m_game.m_extensions, stringRef);
    if (!m_game.m_sounds.empty()) AudioWriter_WriteSOND(m_image, m_game.m_sounds, !m_game.m_audioGroups.empty(), stringRef);
    if (!m_game.m_audioGroups.empty()) AudioWriter_WriteAGRP(m_image, m_game.m_audioGroups, stringRef);
    WriteSPRT();
    if (!m_game.m_backgrounds.empty())
        BackgroundWriter_WriteBGND(m_image, m_game.m_backgrounds, stringRef,
                                   [this](int32_t entry) { PageEntryRef(entry, "background"); });
    WritePATH();
    WriteFEAT();
    WriteSCPT();
    WriteCodeList("GLOB", m_globalInitCodes);
    WriteCodeList("VXEN", m_gameEndCodes);
    ShaderWriter_WriteSHDR(m_image, m_game.m_shaders, stringRef);
    WriteFEDS();
    WriteFONT();
    if (!m_game.m_timelines.empty())
        TimelineWriter_WriteTMLN(m_image, m_game.m_timelines, m_timelineCodes, stringRef);
    WriteOBJT();
    WriteROOM();
    WriteTPAG();
    WriteTGIN();
    WriteTXTR();
    WriteEMBI();
    if (m_game.m_hasTags)
        LangTagsWriter_WriteTAGS(m_image, m_game.m_tagsVersion, m_game.m_tagNames, m_game.m_assetTags, stringRef);
    WriteRawChunks();
    WriteCODE();
    WriteVARI();
    WriteFUNC();
    // The curve and sequence chunks come after the string table that holds their texts.
    SequenceWriter_ForEachString(m_game.m_animCurves, m_game.m_sequences,
                                 [this](const std::string& text) { m_strings.Intern(text); });
    WriteSTRG();
    if (!m_game.m_sounds.empty()) AudioWriter_WriteAUDO(m_image, m_game.m_sounds, !m_game.m_audioGroups.empty(), 0);
    if (!m_game.m_animCurves.empty()) SequenceWriter_WriteACRV(m_image, m_game.m_animCurves, stringRef);
    if (!m_game.m_sequences.empty()) SequenceWriter_WriteSEQN(m_image, m_game.m_sequences, stringRef);
    return m_image.Finish();
}

// Uses a new builder each time and leaves the game unchanged, so it can be called again, also
// after further declarations.
std::vector<uint8_t> TestGame::Build() const
{
    CGameFileBuilder builder(*this);
    return builder.Build();
}
