// layer_room_data.cpp: the layers of a room asset built from its ROOM record, and the deep
// copy of one room's layers into another (room start, room_assign, room_duplicate); see
// layer_manager.h.
// Every offset, count and size of a layer record is checked against the ROOM chunk before
// it is followed; names, tile records and tilemap cells are used in place inside the image.
#include <cinttypes>
#include <cstring>
#include <string>

#include "gfx/effect_instance.h"
#include "platform/memory_manager.h"
#include "room/layer.h"
#include "room/layer_manager.h"
#include "room/layer_store.h"
#include "room/room.h"
#include "room/room_table.h"
#include "runtime/game_file.h"
#include "vm/argument_readers.h"

namespace {

// Turns binary ROOM layer records into live layer lists, and clones such lists from room to room.
// Loading makes one reader per room and hands it each record offset in turn; the reader checks a
// layer's fixed head, enters the layer in the room, then reads its effect settings and last its
// elements, chosen by the type numbers below. A failed check reports the load as malformed and
// passes false up, which stops at that record and leaves what was already linked in the room.
// Cloning does not go through the reader: it walks the source's layers and elements, makes fresh
// objects and links them under the old ids.
enum ERoomLayerType : int32_t
{
    ROOM_LAYER_BACKGROUND = 1,
    ROOM_LAYER_INSTANCES = 2,
    ROOM_LAYER_ASSETS = 3,
    ROOM_LAYER_TILEMAP = 4,
    ROOM_LAYER_EFFECT = 6,
};

// Twelve 4-byte words, the last being the number of effect properties. The property records follow
// directly and the data of the layer type comes after them: a layer at offset 1000 with 2
// properties has its type data at 1000 + 48 + 2 * 12 = 1072.
constexpr uint64_t kLayerHeadSize = 48;
// Three words: the kind, a reference to the name and a reference to the value text.
constexpr uint64_t kEffectPropertySize = 12;
// Ten words, from the visible flag at 0 to the speed type at 36.
constexpr uint64_t kBackgroundDataSize = 40;
constexpr uint64_t kAssetRecordSize = 44; // sprites and sequences, 11 words
constexpr uint64_t kTileRecordSize = 48;  // 12 words

// Goes through the bits of the word instead of casting the pointer, as a record need not lie on a
// float boundary. The word 0x3F800000 reads as 1.0.
float F32(const uint8_t* p)
{
    const uint32_t bits = GameFile_U32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The ROOM payload of the record being read, as file offsets.
class CLayerReader
{
  public:
    CLayerReader(CRoom* room, uint64_t chunkStart, uint64_t chunkEnd)
        : m_room(room), m_start(chunkStart), m_end(chunkEnd)
    {
    }

    bool ReadLayer(uint32_t offset);

  private:
    // The offset is compared with the end before the subtraction, so m_end - offset cannot wrap,
    // and offset + length is never formed. In a chunk [100, 200) offset 196 takes 4 bytes but not
    // 5, and offset 200 takes only a length of 0.
    bool Fits(uint64_t offset, uint64_t length) const
    {
        return offset >= m_start && offset <= m_end && length <= m_end - offset;
    }
    // Does no check of its own: the range must have passed Fits, directly or through CheckList,
    // before the pointer is read.
    static uint8_t* At(uint64_t offset) { return GameFile_Start() + offset; }
    // Returns false in every case, so that a caller can report and leave in one statement.
    bool Fail(const char* what, uint64_t offset) const
    {
        GameFile_Malformed("ROOM", "room %s: %s at %" PRIu64 " lies outside the chunk",
                           m_room->m_name.c_str(), what, offset);
        return false;
    }
    // Texts are held to the bounds of the file, not of the ROOM chunk. Success does not promise a
    // text: ReadEffect still handles a null pointer after it.
    bool Text(uint32_t reference, const char** text, const char* what) const
    {
        if (GameFile_String(reference, text)) return true;
        GameFile_Malformed("ROOM", "room %s: %s lies outside the file", m_room->m_name.c_str(), what);
        return false;
    }
    // A list of record offsets (count, then offsets), each record `size` bytes in the chunk;
    // offset 0 is an empty list.
    bool CheckList(uint32_t offset, uint64_t size, const char* what, uint32_t* count) const;
    bool ReadEffect(CLayer* layer, const uint8_t* head, int32_t type);
    bool ReadElements(CLayer* layer, uint64_t data, int32_t type);
    bool ReadAssets(CLayer* layer, uint64_t data);
    // The id has to be set before linking, because linking enters the element in the room's
    // element map.
    void Link(CLayer* layer, CLayerElementBase* element)
    {
        element->m_id = Layer_NewElementId();
        Layer_LinkElement(m_room, layer, element, false);
    }

    CRoom* m_room;
    // The chunk as a half-open range: m_start belongs to it, m_end is the first offset past it.
    uint64_t m_start;
    uint64_t m_end;
};

// Checks all records of a list up front, so that ReadAssets can read them without further tests.
// The count may already be set when a record fails, so only the return value tells whether the
// list can be used.
bool CLayerReader::CheckList(uint32_t offset, uint64_t size, const char* what, uint32_t* count) const
{
    *count = 0;
    if (offset == 0) return true;
    // The count word is read only once its own 4 bytes are known to fit. The product is formed in
    // 64 bits: in 32 bits a count of 0x40000001 would wrap to a length of 4 and pass.
    if (!Fits(offset, 4) || !Fits(uint64_t(offset) + 4, uint64_t(GameFile_U32(At(offset))) * 4))
        return Fail(what, offset);
    *count = GameFile_U32(At(offset));
    for (uint32_t i = 0; i < *count; ++i) {
        const uint32_t entry = GameFile_U32(At(uint64_t(offset) + 4 + 4 * uint64_t(i)));
        if (!Fits(entry, size)) return Fail(what, entry);
    }
    return true;
}

// The leading hexadecimal digits after '#', as an unsigned 32-bit value.
uint32_t HexColour(const char* text)
{
    // The first character is skipped unseen, so the caller has to make sure there is one;
    // ReadEffect calls this only for a text that starts with '#'. A '#' alone gives 0.
    uint32_t value = 0;
    for (const char* p = text + 1; *p != '\0'; ++p) {
        const char c = *p;
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        else
            break;
        // Each digit moves the earlier ones up by 4 bits, and past eight digits the oldest fall
        // out at the top: "#FF8000" gives 0xFF8000, "#123456789" gives 0x23456789.
        value = value << 4 | digit;
    }
    return value;
}

// Relies on ReadLayer having checked that all property records fit in the chunk, so the loop reads
// them without a test. The settings are built apart and moved onto the layer at the end; a failure
// half way leaves the layer without any.
bool CLayerReader::ReadEffect(CLayer* layer, const uint8_t* head, int32_t type)
{
    const char* effectType = nullptr;
    if (!Text(GameFile_U32(head + 40), &effectType, "effect type")) return false;
    auto settings = std::make_unique<LayerEffectSettings>();
    settings->type = effectType != nullptr ? effectType : "";
    const uint32_t count = GameFile_U32(head + 44);
    const char* previousName = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* property = head + kLayerHeadSize + kEffectPropertySize * i;
        const int32_t kind = GameFile_I32(property);
        const char *name = nullptr, *value = nullptr;
        if (!Text(GameFile_U32(property + 4), &name, "effect property name") ||
            !Text(GameFile_U32(property + 8), &value, "effect property value"))
            return false;
        // Values that name an image file are passed over before previousName is set, so they do
        // not end a run of equal names. A name with no other values gets no parameter at all.
        if (value == nullptr || std::strstr(value, ".png") != nullptr ||
            std::strstr(value, ".jpg") != nullptr)
            continue;
        const char* key = name != nullptr ? name : "";
        // Neighbouring records of one name form one parameter: "0.5" and "1" under the same name
        // give floats {0.5, 1}. Only the record before is compared, so a name that returns after
        // another one starts a second parameter. The first record kept always makes one, which is
        // why back() below has something to return.
        if (previousName == nullptr || std::strcmp(previousName, key) != 0) {
            LayerEffectParam& param = settings->params.emplace_back();
            param.name = key;
            // The type is set by the first record of the run; the later ones only add values.
            param.type = Layer_EffectParamFormat(kind).type;
        }
        previousName = key;
        LayerEffectParam& param = settings->params.back();
        switch (kind) {
        case 1: {
            // The lowest byte goes first: "#80FF4020" gives 0x20, 0x40, 0xFF and 0x80 over 255,
            // about 0.125, 0.251, 1.0 and 0.502. With six digits the fourth float is 0, and a text
            // without '#' gives four zeros.
            const uint32_t colour = value[0] == '#' ? HexColour(value) : 0;
            for (int shift = 0; shift < 32; shift += 8)
                param.floats.push_back(float((colour >> shift) & 0xFF) / 255.0f);
            break;
        }
        case 2:
            param.texts.emplace_back(value);
            break;
        default: {
            // A text that is no number fails the whole room load, unlike a colour without '#',
            // which counts as 0.
            double number = 0;
            if (!String_TryParseReal(value, &number)) {
                GameFile_Malformed("ROOM", "room %s: effect property \"%s\" is not a number: \"%s\"",
                                   m_room->m_name.c_str(), key, value);
                return false;
            }
            param.floats.push_back(float(number));
            break;
        }
        }
    }
    // An effect on a layer of its own type is not limited to one layer; an effect carried by a
    // background, tilemap or other layer is.
    settings->affectsSingleLayer = type != ROOM_LAYER_EFFECT;
    layer->m_pEffectSettings = std::move(settings);
    return true;
}

// The data is three list offsets: tiles, sprites, sequences. All three lists are checked before
// the first element is made, so after that only a bad name can fail, and the elements linked by
// then stay in the layer.
bool CLayerReader::ReadAssets(CLayer* layer, uint64_t data)
{
    if (!Fits(data, 12)) return Fail("asset lists", data);
    uint32_t tiles, sprites, sequences;
    const uint32_t tileList = GameFile_U32(At(data)), spriteList = GameFile_U32(At(data + 4)),
                   sequenceList = GameFile_U32(At(data + 8));
    if (!CheckList(tileList, kTileRecordSize, "tile list", &tiles) ||
        !CheckList(spriteList, kAssetRecordSize, "sprite list", &sprites) ||
        !CheckList(sequenceList, kAssetRecordSize, "sequence list", &sequences))
        return false;
    // Follows the i-th offset of a list to its record; valid only for i below the count that
    // CheckList returned.
    auto entry = [](uint32_t list, uint32_t i) {
        return At(GameFile_U32(At(uint64_t(list) + 4 + 4 * uint64_t(i))));
    };
    for (uint32_t i = 0; i < tiles; ++i) {
        const uint8_t* r = entry(tileList, i);
        CLayerTileElement* tile = Layer_TakeTileElement();
        tile->m_x = float(GameFile_I32(r));
        tile->m_y = float(GameFile_I32(r + 4));
        tile->m_spriteIndex = GameFile_I32(r + 8);
        tile->m_sourceLeft = GameFile_I32(r + 12);
        tile->m_sourceTop = GameFile_I32(r + 16);
        tile->m_width = GameFile_I32(r + 20);
        tile->m_height = GameFile_I32(r + 24);
        tile->m_xscale = F32(r + 36);
        tile->m_yscale = F32(r + 40);
        // One word holds both values, alpha in the top byte and the blend colour in the low 24
        // bits: 0x80FFFFFF gives blend 0xFFFFFF and alpha 128 / 255, about 0.502. Sprites,
        // sequences and backgrounds are packed the same way.
        const uint32_t colour = GameFile_U32(r + 44);
        tile->m_blend = colour & 0xFFFFFF;
        tile->m_alpha = float(colour >> 24) / 255.0f;
        tile->m_visible = true;
        Link(layer, tile);
    }
    for (uint32_t i = 0; i < sprites; ++i) {
        const uint8_t* r = entry(spriteList, i);
        const char* name = nullptr;
        // The name is checked before an element is taken, so a failure leaves no element outside
        // the layer.
        if (!Text(GameFile_U32(r), &name, "sprite element name")) return false;
        CLayerSpriteElement* sprite = Layer_TakeSpriteElement();
        // The element points at the text in the image and does not own it; the cast only suits the
        // type of the field.
        sprite->m_pName = const_cast<char*>(name);
        sprite->m_spriteIndex = GameFile_I32(r + 4);
        sprite->m_x = float(GameFile_I32(r + 8));
        sprite->m_y = float(GameFile_I32(r + 12));
        sprite->m_xscale = F32(r + 16);
        sprite->m_yscale = F32(r + 20);
        const uint32_t colour = GameFile_U32(r + 24);
        sprite->m_blend = colour & 0xFFFFFF;
        sprite->m_alpha = float(colour >> 24) / 255.0f;
        sprite->m_imageSpeed = F32(r + 28);
        sprite->m_speedType = GameFile_I32(r + 32);
        sprite->m_imageIndex = F32(r + 36);
        // The playback head starts at the record's image index; CopyElement sets it the same way.
        sprite->m_sequenceHeadPosition = sprite->m_imageIndex;
        sprite->m_angle = F32(r + 40);
        Link(layer, sprite);
    }
    // These records have the layout of the sprite records, except that the word at 36 goes to the
    // head position alone.
    for (uint32_t i = 0; i < sequences; ++i) {
        const uint8_t* r = entry(sequenceList, i);
        const char* name = nullptr;
        if (!Text(GameFile_U32(r), &name, "sequence element name")) return false;
        CLayerSequenceElement* sequence = Layer_NewSequenceElement();
        sequence->m_pName = const_cast<char*>(name);
        sequence->m_sequenceIndex = GameFile_I32(r + 4);
        sequence->m_x = float(GameFile_I32(r + 8));
        sequence->m_y = float(GameFile_I32(r + 12));
        sequence->m_scaleX = F32(r + 16);
        sequence->m_scaleY = F32(r + 20);
        const uint32_t colour = GameFile_U32(r + 24);
        sequence->m_blend = colour & 0xFFFFFF;
        sequence->m_alpha = float(colour >> 24) / 255.0f;
        sequence->m_imageSpeed = F32(r + 28);
        sequence->m_speedType = GameFile_I32(r + 32);
        sequence->m_headPosition = F32(r + 36);
        sequence->m_angle = F32(r + 40);
        Link(layer, sequence);
    }
    return true;
}

// False means a range or a name was bad. A layer that simply has nothing to hold, such as an
// effect layer or one of a type not listed, returns true and stays empty.
bool CLayerReader::ReadElements(CLayer* layer, uint64_t data, int32_t type)
{
    switch (type) {
    case ROOM_LAYER_BACKGROUND: {
        if (!Fits(data, kBackgroundDataSize)) return Fail("background data", data);
        const uint8_t* d = At(data);
        CLayerBackgroundElement* element = Layer_TakeBackgroundElement();
        // Element and layer share one name pointer into the image.
        element->m_pName = layer->m_pName;
        // The record has no scale words, so xscale and yscale keep the values a new
        // CLayerBackgroundData has.
        auto background = std::make_unique<CLayerBackgroundData>();
        background->visible = GameFile_I32(d) != 0;
        background->foreground = GameFile_I32(d + 4) != 0;
        background->spriteIndex = GameFile_I32(d + 8);
        background->htiled = GameFile_I32(d + 12) != 0;
        background->vtiled = GameFile_I32(d + 16) != 0;
        background->stretch = GameFile_I32(d + 20) != 0;
        const uint32_t colour = GameFile_U32(d + 24);
        background->blend = colour & 0xFFFFFF;
        background->alpha = float(colour >> 24) / 255.0f;
        background->imageIndex = F32(d + 28);
        background->imageSpeed = F32(d + 32);
        background->speedType = GameFile_I32(d + 36);
        element->m_pBackground = std::move(background);
        Link(layer, element);
        return true;
    }
    case ROOM_LAYER_INSTANCES: {
        // As in CheckList, the count's own word is checked before the count is used for the
        // length.
        if (!Fits(data, 4) || !Fits(data + 4, uint64_t(GameFile_U32(At(data))) * 4))
            return Fail("instance list", data);
        const uint32_t count = GameFile_U32(At(data));
        for (uint32_t i = 0; i < count; ++i) {
            CLayerInstanceElement* element = Layer_TakeInstanceElement();
            // Only the id is stored here; no running instance is looked up or bound while loading.
            element->m_instanceID = GameFile_I32(At(data + 4 + 4 * uint64_t(i)));
            Link(layer, element);
        }
        return true;
    }
    case ROOM_LAYER_ASSETS:
        return ReadAssets(layer, data);
    case ROOM_LAYER_TILEMAP: {
        if (!Fits(data, 12)) return Fail("tilemap", data);
        const int32_t tileset = GameFile_I32(At(data));
        // A tilemap without a tileset makes no element, and its size words are not looked at.
        if (tileset < 0) return true;
        const int32_t width = GameFile_I32(At(data + 4)), height = GameFile_I32(At(data + 8));
        // Negative sizes are refused before the conversion, which would turn -1 into a huge
        // unsigned value. Two sizes below 2^31 multiplied, times 4, still fit in 64 bits. A map of
        // 40 x 30 cells needs 4800 bytes after the three words.
        if (width < 0 || height < 0 || !Fits(data + 12, uint64_t(width) * uint64_t(height) * 4))
            return Fail("tilemap cells", data + 12);
        CLayerTilemapElement* element = Layer_NewTilemapElement();
        element->m_pName = layer->m_pName;
        element->m_backgroundIndex = tileset;
        element->m_mapWidth = width;
        element->m_mapHeight = height;
        uint8_t* cells = At(data + 12);
        // Aligned cells are shared with the image, so a write through m_pTiles would change the
        // room's source data. CopyElement gives each copy an array of its own.
        if (reinterpret_cast<uintptr_t>(cells) % alignof(uint32_t) == 0) {
            element->m_pTiles = reinterpret_cast<uint32_t*>(cells);
        } else {
            // Cells off a word boundary are read into a copy of their own.
            const size_t bytes = sizeof(uint32_t) * size_t(width) * size_t(height);
            element->m_pTiles = static_cast<uint32_t*>(MemoryManager::Alloc(bytes, __FILE__, __LINE__, true));
            if (bytes > 0) std::memcpy(element->m_pTiles, cells, bytes);
        }
        Link(layer, element);
        return true;
    }
    default:
        return true;
    }
}

// Reads one layer record: the head is checked first, then the property records, then the name, and
// only after that is a layer taken from the pool.
bool CLayerReader::ReadLayer(uint32_t offset)
{
    if (!Fits(offset, kLayerHeadSize)) return Fail("layer", offset);
    const uint8_t* head = At(offset);
    const uint32_t properties = GameFile_U32(head + 44);
    // Computed in 64 bits, so a large property count cannot wrap it back into the chunk. It is
    // used only after the check below has passed.
    const uint64_t data = uint64_t(offset) + kLayerHeadSize + kEffectPropertySize * properties;
    if (!Fits(uint64_t(offset) + kLayerHeadSize, kEffectPropertySize * properties))
        return Fail("effect properties of a layer", offset);
    const char* name = nullptr;
    if (!Text(GameFile_U32(head), &name, "layer name")) return false;
    CLayer* layer = Layer_TakeLayer();
    layer->m_pName = const_cast<char*>(name);
    layer->m_id = GameFile_I32(head + 4);
    const int32_t type = GameFile_I32(head + 8);
    layer->m_depth = GameFile_I32(head + 12);
    layer->m_xoffset = F32(head + 16);
    layer->m_yoffset = F32(head + 20);
    layer->m_hspeed = F32(head + 24);
    layer->m_vspeed = F32(head + 28);
    layer->m_visible = GameFile_I32(head + 32) != 0;
    // Both flags start out equal, so no change of the enabled state is waiting to be latched.
    layer->m_effectEnabled = layer->m_effectToBeEnabled = GameFile_I32(head + 36) != 0;
    // Into the room first, so that a record that fails half way is freed with the room.
    Layer_InsertByDepth(m_room, layer);
    // Layers made later take their ids from Layer_NewId, which has to stay above every id found in
    // room data.
    Layer_SetMaxDataId(layer->m_id);
    // Without an effect reference the property records are ignored, but `data` has still stepped
    // over them.
    if (GameFile_U32(head + 40) != 0 && !ReadEffect(layer, head, type)) return false;
    return ReadElements(layer, data, type);
}

// Makes an unlinked copy without id or name; Layer_CopyRoomLayers fills in both before linking it.
// Null means there is nothing to copy, and the caller skips the element.
CLayerElementBase* CopyElement(const CLayerElementBase* from)
{
    switch (from->m_type) {
    case LAYER_ELEMENT_BACKGROUND: {
        const auto* source = static_cast<const CLayerBackgroundElement*>(from);
        // A background element without its data is dropped from the copy.
        if (source->m_pBackground == nullptr) return nullptr;
        CLayerBackgroundElement* copy = Layer_TakeBackgroundElement();
        copy->m_pBackground = std::make_unique<CLayerBackgroundData>(*source->m_pBackground);
        return copy;
    }
    case LAYER_ELEMENT_INSTANCE: {
        CLayerInstanceElement* copy = Layer_TakeInstanceElement();
        // The copy knows the instance by id only; binding the running one is left to
        // Layer_InstantiateElement.
        copy->m_instanceID = static_cast<const CLayerInstanceElement*>(from)->m_instanceID;
        return copy;
    }
    case LAYER_ELEMENT_SPRITE: {
        const auto* source = static_cast<const CLayerSpriteElement*>(from);
        CLayerSpriteElement* copy = Layer_TakeSpriteElement();
        copy->m_spriteIndex = source->m_spriteIndex;
        copy->m_imageIndex = source->m_imageIndex;
        copy->m_imageSpeed = source->m_imageSpeed;
        copy->m_speedType = source->m_speedType;
        copy->m_xscale = source->m_xscale;
        copy->m_yscale = source->m_yscale;
        copy->m_angle = source->m_angle;
        copy->m_blend = source->m_blend;
        copy->m_alpha = source->m_alpha;
        copy->m_x = source->m_x;
        copy->m_y = source->m_y;
        // The head starts again from the image index and runs forward, whatever position and
        // direction the source had reached.
        copy->m_sequenceHeadPosition = source->m_imageIndex;
        copy->m_sequenceHeadDirection = 1.0f;
        return copy;
    }
    case LAYER_ELEMENT_TILEMAP: {
        const auto* source = static_cast<const CLayerTilemapElement*>(from);
        CLayerTilemapElement* copy = Layer_NewTilemapElement();
        copy->m_backgroundIndex = source->m_backgroundIndex;
        copy->m_x = source->m_x;
        copy->m_y = source->m_y;
        copy->m_mapWidth = source->m_mapWidth;
        copy->m_mapHeight = source->m_mapHeight;
        copy->m_animationFrame = source->m_animationFrame;
        const size_t bytes = sizeof(uint32_t) * size_t(source->m_mapWidth) * size_t(source->m_mapHeight);
        // The copy gets its own cells even when the source uses the image in place, so changing
        // tiles in one room leaves the other alone.
        copy->m_pTiles = static_cast<uint32_t*>(MemoryManager::Alloc(bytes, __FILE__, __LINE__, true));
        if (source->m_pTiles != nullptr && bytes > 0) std::memcpy(copy->m_pTiles, source->m_pTiles, bytes);
        return copy;
    }
    case LAYER_ELEMENT_PARTICLE: {
        CLayerParticleElement* copy = Layer_NewParticleElement();
        // Only the id is carried over, so both elements refer to the same particle system.
        copy->m_systemID = static_cast<const CLayerParticleElement*>(from)->m_systemID;
        return copy;
    }
    case LAYER_ELEMENT_TILE: {
        CLayerTileElement* copy = Layer_TakeTileElement();
        // Layer_MakeSaved uses the same helper, so a new tile field added there reaches both room
        // copies and loaded saves.
        Layer_CopyTileFields(copy, *static_cast<const CLayerTileElement*>(from));
        return copy;
    }
    case LAYER_ELEMENT_SEQUENCE: {
        const auto* source = static_cast<const CLayerSequenceElement*>(from);
        CLayerSequenceElement* copy = Layer_NewSequenceElement();
        copy->m_sequenceIndex = source->m_sequenceIndex;
        copy->m_instanceIndex = source->m_instanceIndex;
        copy->m_imageSpeed = source->m_imageSpeed;
        copy->m_speedType = source->m_speedType;
        copy->m_scaleX = source->m_scaleX;
        copy->m_scaleY = source->m_scaleY;
        copy->m_angle = source->m_angle;
        copy->m_blend = source->m_blend;
        copy->m_alpha = source->m_alpha;
        copy->m_x = source->m_x;
        copy->m_y = source->m_y;
        copy->m_headPosition = source->m_headPosition;
        return copy;
    }
    default:
        // Old tilemaps: no room data or built-in makes one, so a room never holds any.
        return nullptr;
    }
}

// A name inside the image is shared, any other copied.
char* CopyName(char* name)
{
    // Text in the image can have many users. A name outside it belongs to its layer or element,
    // and a shared pointer would dangle once the source is freed. Null stays null.
    return name == nullptr || Wad_Contains(name) ? name : MemoryManager_Strdup(name);
}

} // namespace

// The layer system is started even when there is no room or no list, and both of those count as
// success.
bool Layer_LoadRoomLayers(CRoom* room, const uint8_t* list, uint64_t chunkStart, uint64_t chunkEnd)
{
    Layer_Init();
    if (room == nullptr || list == nullptr) return true;
    CLayerReader reader(room, chunkStart, chunkEnd);
    const uint32_t count = GameFile_U32(list);
    for (uint32_t i = 0; i < count; ++i) {
        // The first bad record ends the load; the layers before it are already in the room.
        if (!reader.ReadLayer(GameFile_U32(list + 4 + 4 * uint64_t(i)))) return false;
    }
    return true;
}

// The two rooms must differ, since the destination is emptied before the source is walked.
void Layer_CopyRoomLayers(CRoom* destination, const CRoom* source)
{
    if (destination == nullptr || source == nullptr) return;
    Layer_FreeRoomLayers(destination);
    // Layer_FreeRoomLayers released the slot arrays of the three maps, so they are set up again
    // before anything is inserted.
    destination->m_layerMap.Init(kRoomMapCapacity);
    destination->m_elementMap.Init(kRoomMapCapacity);
    destination->m_instanceElementMap.Init(kRoomMapCapacity);
    // The list is refilled below, as each copied layer turns out to have a valid effect.
    destination->ClearEffectLayers();
    for (const CLayer* from = source->m_layers.m_pFirst; from != nullptr; from = from->m_pNext) {
        // The dynamic flag is not among the fields carried over below.
        CLayer* layer = Layer_TakeLayer();
        layer->m_id = from->m_id;
        layer->m_depth = from->m_depth;
        layer->m_xoffset = from->m_xoffset;
        layer->m_yoffset = from->m_yoffset;
        layer->m_hspeed = from->m_hspeed;
        layer->m_vspeed = from->m_vspeed;
        layer->m_visible = from->m_visible;
        // Into the room first, so that a script value refused below leaves nothing loose.
        Layer_InsertAfter(destination, destination->m_layers.m_pLast, layer);
        // Appending at the tail keeps the source's order, also among layers of equal depth. The id
        // map is filled by this separate step.
        destination->m_layerMap.Insert(layer->m_id, layer);
        layer->m_pName = CopyName(from->m_pName);
        layer->SetBeginScript(&from->m_beginScript);
        layer->SetEndScript(&from->m_endScript);
        // The two flags are copied one by one, so a switch still waiting in the source is waiting
        // in the copy too.
        layer->m_effectEnabled = from->m_effectEnabled;
        layer->m_effectToBeEnabled = from->m_effectToBeEnabled;
        layer->SetEffect(&from->m_effect);
        // Only a layer on this list has its effect stepped and its enabled flag latched.
        if (EffectInstance_IsValid(&layer->m_effect)) destination->AddEffectLayer(layer->m_id);
        layer->m_shaderID = from->m_shaderID;
        if (from->m_pEffectSettings != nullptr)
            layer->m_pEffectSettings = std::make_unique<LayerEffectSettings>(*from->m_pEffectSettings);
        // Begin and end scripts need an instance to run on; rooms whose layers have no scripts do
        // not cause one to be made.
        if (Layer_HasBeginScript(layer) || Layer_HasEndScript(layer)) Layer_EnsureScriptInstance();
        for (const CLayerElementBase* e = from->m_elements.m_pFirst; e != nullptr; e = e->m_pNext) {
            CLayerElementBase* copy = CopyElement(e);
            if (copy == nullptr) continue;
            // The source's id is kept instead of taking a new one, and it is set before linking
            // enters the element in the maps.
            copy->m_id = e->m_id;
            copy->m_pName = CopyName(e->m_pName);
            Layer_LinkElement(destination, layer, copy, false);
        }
    }
}
