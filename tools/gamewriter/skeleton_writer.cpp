// skeleton_writer.cpp: see skeleton_writer.h.
#include "gamewriter/skeleton_writer.h"

#include "skeleton/skeleton_scramble.h"

#include <cstdio>

namespace {

// Nine significant digits are enough to read back the same float: 0.1f becomes 0.100000001, while
// 8 stays 8. The longest results, such as -1.17549435e-38, fit well within the buffer.
std::string Number(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", double(value));
    return text;
}

// Returns the text with its quotes. A quote or backslash inside gets a backslash before it, so a"b
// becomes "a\"b"; other characters are copied as they are.
std::string Text(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Members of one object, written in order.
class CObject
{
  public:
    // An empty m_text marks the first member, which opens the brace; later ones start with a
    // comma. The key is quoted here but the value is not, so it must already be JSON: a number, a
    // list, an object, null or a text that went through Text.
    CObject& Raw(const char* key, const std::string& value)
    {
        m_text += (m_text.empty() ? "{" : ",") + Text(key) + ":" + value;
        return *this;
    }
    CObject& Str(const char* key, const std::string& value) { return Raw(key, Text(value)); }
    CObject& StrIf(const char* key, const std::string& value)
    {
        return value.empty() ? *this : Str(key, value);
    }
    CObject& Num(const char* key, float value) { return Raw(key, Number(value)); }
    // Leaves the member out when the value equals `unless` exactly. The reader then falls back on
    // its own default, so `unless` has to match that: 1 for scales, 0 for positions and angles.
    CObject& NumIf(const char* key, float value, float unless)
    {
        return value == unless ? *this : Num(key, value);
    }
    // Elements pass through float, so integers such as triangle indices are exact up to 16777216.
    template <class T> CObject& List(const char* key, const std::vector<T>& values)
    {
        std::string list = "[";
        for (size_t i = 0; i < values.size(); i++)
            list += (i > 0 ? "," : "") + Number(float(values[i]));
        return Raw(key, list + "]");
    }
    template <class T> CObject& ListIf(const char* key, const std::vector<T>& values)
    {
        return values.empty() ? *this : List(key, values);
    }
    // The closing brace is added to the returned copy and m_text stays open. An object without
    // members has no opening brace yet, hence the separate "{}".
    std::string Done() const { return m_text.empty() ? "{}" : m_text + "}"; }

  private:
    std::string m_text;
};

// `write` turns one item into finished JSON text; an empty vector gives "[]".
template <class T, class F> std::string Array(const std::vector<T>& items, F write)
{
    std::string list = "[";
    for (size_t i = 0; i < items.size(); i++)
        list += (i > 0 ? "," : "") + write(items[i]);
    return list + "]";
}

// Name arm, parent root and x 8, with the rest at their defaults, gives
// {"name":"arm","parent":"root","x":8}.
std::string Bone(const SSkeletonBone& b)
{
    return CObject()
        .Str("name", b.name)
        .StrIf("parent", b.parent)
        .NumIf("length", b.length, 0.0f)
        .NumIf("x", b.x, 0.0f)
        .NumIf("y", b.y, 0.0f)
        .NumIf("rotation", b.rotation, 0.0f)
        .NumIf("scaleX", b.scaleX, 1.0f)
        .NumIf("scaleY", b.scaleY, 1.0f)
        .Done();
}

std::string Slot(const SSkeletonSlot& s)
{
    return CObject()
        .Str("name", s.name)
        .Str("bone", s.bone)
        .ListIf("colour", s.colour)
        .ListIf("darkColour", s.darkColour)
        .StrIf("attachment", s.attachment)
        .StrIf("blendMode", s.blendMode)
        .Done();
}

std::string Attachment(const SSkeletonAttachment& a)
{
    return CObject()
        .Str("slot", a.slot)
        .Str("name", a.name)
        .Str("type", a.type)
        .StrIf("path", a.path)
        .NumIf("x", a.x, 0.0f)
        .NumIf("y", a.y, 0.0f)
        .NumIf("rotation", a.rotation, 0.0f)
        .ListIf("vertices", a.vertices)
        .ListIf("uvs", a.uvs)
        .ListIf("triangles", a.triangles)
        .StrIf("end", a.end)
        .Done();
}

std::string Skin(const SSkeletonSkin& s)
{
    return CObject().Str("name", s.name).Raw("attachments", Array(s.attachments, Attachment)).Done();
}

std::string Event(const SSkeletonEvent& e)
{
    CObject event;
    event.Str("name", e.name).Num("integer", float(e.integer)).Num("float", e.floatValue);
    // Tests for presence, not for emptiness: a given but empty string is still written as "".
    if (e.string) event.Str("string", *e.string);
    return event.Done();
}

// A key does not know its own kind, so the timeline passes its type in. That type picks the
// members; for an unknown type only the time is written.
std::string Key(const std::string& type, const SSkeletonKey& k)
{
    CObject key;
    key.Num("time", k.time);
    // Lets a key carry fewer values than its type needs; the missing ones take the neutral value.
    const auto value = [&k](size_t i, float otherwise) {
        return i < k.values.size() ? k.values[i] : otherwise;
    };
    if (type == "rotate") key.Num("value", value(0, 0.0f));
    if (type == "translate" || type == "scale") {
        // Neutral is 1 for scale and 0 for translate: a scale key with the single value 2 becomes
        // x 2, y 1.
        const float unset = type == "scale" ? 1.0f : 0.0f;
        key.Num("x", value(0, unset)).Num("y", value(1, unset));
    }
    if (type == "colour") key.List("colour", k.values);
    // An empty name is the unquoted word null, meaning no attachment, and not the empty text "".
    if (type == "attachment") key.Raw("name", k.name.empty() ? "null" : Text(k.name));
    if (type == "event") key.Str("name", k.name);
    return key.Done();
}

std::string Timeline(const SSkeletonTimeline& t)
{
    CObject timeline;
    timeline.Str("type", t.type);
    // The target is a bone or a slot depending on the type. An event timeline has neither, so its
    // target is not written.
    if (t.type == "rotate" || t.type == "translate" || t.type == "scale") timeline.Str("bone", t.target);
    if (t.type == "colour" || t.type == "attachment") timeline.Str("slot", t.target);
    return timeline.Raw("keys", Array(t.keys, [&t](const SSkeletonKey& k) { return Key(t.type, k); })).Done();
}

std::string Animation(const SSkeletonAnimation& a)
{
    CObject animation;
    animation.Str("name", a.name);
    if (a.duration) animation.Num("duration", *a.duration);
    return animation.Raw("timelines", Array(a.timelines, Timeline)).Done();
}

// Lowest byte first, whatever the host's byte order: 0x01020304 is written as 04 03 02 01.
void U32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        out.push_back(uint8_t(value >> (8 * i)));
}

// Adds a running key to each byte, modulo 256. The key starts from the seed again for every text
// and depends only on the position, so the JSON and the atlas can be unscrambled separately. The
// length does not change, which lets the block state the sizes beforehand.
void Scrambled(std::vector<uint8_t>& out, const std::string& text)
{
    uint8_t key = kSkeletonScrambleSeed;
    for (char c : text) {
        out.push_back(uint8_t(uint8_t(c) + key));
        key = SkeletonScramble_NextKey(key);
    }
}

} // namespace

std::string SkeletonWriter_Json(const SSkeletonDescription& s)
{
    return CObject()
        .Raw("bones", Array(s.bones, Bone))
        .Raw("slots", Array(s.slots, Slot))
        .Raw("skins", Array(s.skins, Skin))
        .Raw("events", Array(s.events, Event))
        .Raw("animations", Array(s.animations, Animation))
        .Done();
}

// One line per page, followed by its regions, as in "page hero.png" and "region 0 0 8 8 red". The
// region's name comes last, after the four numbers.
std::string SkeletonWriter_Atlas(const std::vector<SAtlasPageText>& pages)
{
    std::string text;
    for (const SAtlasPageText& page : pages) {
        text += "page " + page.name + "\n";
        for (const SAtlasRegionText& r : page.regions)
            text += "region " + std::to_string(r.x) + " " + std::to_string(r.y) + " " +
                    std::to_string(r.width) + " " + std::to_string(r.height) + " " + r.name + "\n";
    }
    return text;
}

std::vector<uint8_t> SkeletonWriter_Block(const SSpriteSkeleton& s)
{
    std::vector<uint8_t> block;
    U32(block, s.version);
    U32(block, 0);
    U32(block, uint32_t(s.json.size()));
    U32(block, uint32_t(s.atlas.size()));
    // In the old layout the single image's size, width and height stand before the texts, making a
    // header of seven words.
    if (s.version <= 1) {
        // `none` stands in for a missing image and gives zero size, width and height. It is a
        // named local because `t` refers to it until the block is finished.
        const SSkeletonTexture none{};
        const SSkeletonTexture& t = s.textures.empty() ? none : s.textures[0];
        U32(block, uint32_t(t.image.size()));
        U32(block, t.width);
        U32(block, t.height);
        Scrambled(block, s.json);
        Scrambled(block, s.atlas);
        block.insert(block.end(), t.image.begin(), t.image.end());
        return block;
    }
    // The newer layout has a five-word header ending in the image count. Each image follows the
    // texts with its own words, here in the order width, height, size.
    U32(block, uint32_t(s.textures.size()));
    Scrambled(block, s.json);
    Scrambled(block, s.atlas);
    for (const SSkeletonTexture& t : s.textures) {
        U32(block, t.width);
        U32(block, t.height);
        U32(block, uint32_t(t.image.size()));
        block.insert(block.end(), t.image.begin(), t.image.end());
    }
    return block;
}
