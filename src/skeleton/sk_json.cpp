// sk_json.cpp: see sk_json.h. json-c parses the text into a tree that lives only during
// the read (its allocations bypass the memory manager); the records are built from it in
// the order bones, slots, skins, events, animations, so each list can name the earlier ones.
#include "skeleton/sk_json.h"

#include "skeleton/sk_atlas.h"
#include "skeleton/sk_data.h"

#include <json-c/json.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Nesting limit for the tokener; deeper text fails the parse. The deepest member read here sits
// eight containers down: root object, animations list, animation, timelines list, timeline, keys
// list, key, and the list of a colour.
constexpr int kJsonDepth = 32;

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// "bone \"arm\"", or "bone 3" for one without a name.
std::string Label(const char* kind, const std::string& name, size_t index)
{
    return std::string(kind) + " " + (name.empty() ? std::to_string(index) : Quoted(name));
}

// Formats with %g so that a bad index reads as it was written: 1.5 gives "1.5", where
// std::to_string would give "1.500000".
std::string NumberText(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(value));
    return text;
}

// Copies by length, so a text with an escaped NUL inside is kept whole, and the copy stays good
// after the tree is freed. The value must already be known to be a string, which Text checks
// first; json-c would serialise any other type instead.
std::string StringOf(json_object* value)
{
    return std::string(json_object_get_string(value), size_t(json_object_get_string_len(value)));
}

// json-c gives 1 the type int and 1.0 the type double, so both count as numbers. A JSON null
// arrives as a null pointer, whose type is json_type_null, and is turned down without a separate
// test.
bool IsNumber(json_object* value)
{
    const json_type type = json_object_get_type(value);
    return type == json_type_double || type == json_type_int;
}

// Dropping the one reference the parse returned frees the whole tree. The pointers got from
// objects and lists inside it are borrowed and must not be put on their own.
struct SDeleteTree
{
    void operator()(json_object* tree) const { json_object_put(tree); }
};

struct SDeleteTokener
{
    void operator()(json_tokener* tokener) const { json_tokener_free(tokener); }
};

// Turns one text into one SkSkeletonData. Read parses and then calls the list methods; each of
// these checks an entry, stores it in m_data and returns false on the first problem, which travels
// straight up to Read. The value helpers share one convention: false means a message has been left
// through Fail, while true may also mean that the member was absent. The owner strings passed down
// serve only to say in that message where the problem lies.
class CSkeletonReader
{
  public:
    // Both pointers are borrowed and must outlive the reader. The error text has to be empty at
    // the start, because Fail writes only into an empty one.
    CSkeletonReader(SkAtlas* atlas, std::string* error) : m_atlas(atlas), m_error(error) {}

    SkSkeletonData* Read(const char* text, size_t length);

  private:
    // Keeps the first message, so the most exact one survives while callers unwind. It returns
    // false so that a check can end with "return Fail(...)".
    bool Fail(const std::string& what)
    {
        if (m_error->empty()) *m_error = what;
        return false;
    }

    // Members of an object; an absent member leaves *out as it was (true).
    json_object* Member(json_object* object, const char* key)
    {
        json_object* value = nullptr;
        return json_object_object_get_ex(object, key, &value) ? value : nullptr;
    }
    // Tells an absent member from one that is present but null. Member returns a null pointer for
    // both, so code that must reject an explicit null asks here as well.
    bool Has(json_object* object, const char* key) { return json_object_object_get_ex(object, key, nullptr); }
    // An absent or null member gives true with *out null, which callers count as an empty list.
    bool List(json_object* object, const char* key, const std::string& owner, json_object** out);
    bool Item(json_object* list, size_t i, const std::string& owner, json_object** out);
    bool Number(json_object* object, const char* key, const std::string& owner, float* out);
    bool Integer(json_object* object, const char* key, const std::string& owner, int32_t* out);
    bool Text(json_object* object, const char* key, const std::string& owner, std::string* out);
    bool Name(json_object* object, const std::string& owner, std::string* out);
    bool Numbers(json_object* object, const char* key, const std::string& owner, std::vector<float>* out);
    bool Colour(json_object* object, const char* key, const std::string& owner, size_t count, SkColour* out,
                bool* present);

    bool Bones(json_object* root);
    bool Bone(json_object* item, size_t i);
    bool Slots(json_object* root);
    bool Slot(json_object* item, size_t i);
    bool Skins(json_object* root);
    bool Skin(json_object* item, size_t i);
    bool Attachment(json_object* item, SkSkin* skin, const std::string& owner);
    bool Region(json_object* item, SkRegionAttachment* region, const std::string& owner);
    bool Mesh(json_object* item, SkMeshAttachment* mesh, const std::string& owner);
    bool Points(json_object* item, SkVertexAttachment* attachment, const std::string& owner);
    bool SetupAttachments();
    bool Events(json_object* root);
    bool Animations(json_object* root);
    bool Animation(json_object* item, size_t i);
    bool Timeline(json_object* item, SkAnimation* animation, const std::string& owner);
    bool Key(json_object* key, SkTimeline* timeline, const std::string& owner);
    bool InSomeSkin(int32_t slot, const std::string& name);

    SkAtlas* m_atlas;
    std::string* m_error;
    // Owned here while it is being built. After a failure it is freed together with the reader, so
    // a half-built skeleton never reaches the caller.
    std::unique_ptr<SkSkeletonData> m_data;
};

bool CSkeletonReader::List(json_object* object, const char* key, const std::string& owner, json_object** out)
{
    *out = Member(object, key);
    // An explicit null passes as absent here, unlike in Number, Integer and Text, which report it.
    if (*out == nullptr || json_object_get_type(*out) == json_type_array) return true;
    return Fail(owner + ": " + Quoted(key) + " is not a list");
}

bool CSkeletonReader::Item(json_object* list, size_t i, const std::string& owner, json_object** out)
{
    *out = json_object_array_get_idx(list, i);
    if (json_object_get_type(*out) == json_type_object) return true;
    return Fail(owner + " is not an object");
}

bool CSkeletonReader::Number(json_object* object, const char* key, const std::string& owner, float* out)
{
    json_object* value = Member(object, key);
    // Only a truly absent member keeps the caller's default. For an explicit null, Has is true, so
    // the code goes on and IsNumber refuses the null pointer.
    if (value == nullptr && !Has(object, key)) return true;
    if (!IsNumber(value)) return Fail(owner + ": " + Quoted(key) + " is not a number");
    const double number = json_object_get_double(value);
    // The test is on the narrowed value: 1e300 is a finite double but becomes infinite as a float,
    // and would otherwise spread through later arithmetic.
    if (!std::isfinite(float(number))) return Fail(owner + ": " + Quoted(key) + " is not a finite number");
    *out = float(number);
    return true;
}

bool CSkeletonReader::Integer(json_object* object, const char* key, const std::string& owner, int32_t* out)
{
    json_object* value = Member(object, key);
    if (value == nullptr && !Has(object, key)) return true;
    // NAN stands for "not a number at all", so that one test below can refuse wrong types together
    // with bad values.
    const double number = IsNumber(value) ? json_object_get_double(value) : NAN;
    // The range test is written as a negation because each comparison with NAN is false, which
    // makes the negation true and the value refused. It also has to come before the cast, since
    // converting an out-of-range double to int32_t is undefined. 3.0 is accepted as 3; 2.5 is not.
    if (!(number >= INT32_MIN && number <= INT32_MAX) || number != std::floor(number))
        return Fail(owner + ": " + Quoted(key) + " is not a whole number");
    *out = int32_t(number);
    return true;
}

bool CSkeletonReader::Text(json_object* object, const char* key, const std::string& owner, std::string* out)
{
    json_object* value = Member(object, key);
    if (value == nullptr && !Has(object, key)) return true;
    if (json_object_get_type(value) != json_type_string)
        return Fail(owner + ": " + Quoted(key) + " is not a text");
    *out = StringOf(value);
    return true;
}

// Requires a name that is present and not empty. An absent one is noticed only because Text leaves
// *out alone, so *out must be empty on entry.
bool CSkeletonReader::Name(json_object* object, const std::string& owner, std::string* out)
{
    if (!Text(object, "name", owner, out)) return false;
    return !out->empty() || Fail(owner + " has no name");
}

bool CSkeletonReader::Numbers(json_object* object, const char* key, const std::string& owner,
                              std::vector<float>* out)
{
    json_object* list = nullptr;
    if (!List(object, key, owner, &list)) return false;
    const size_t count = list != nullptr ? json_object_array_length(list) : 0;
    // Sized to the list even when that is empty, so an absent member clears *out and still
    // succeeds. Callers that need a certain count must check it themselves, as Colour does.
    out->resize(count);
    for (size_t i = 0; i < count; i++) {
        json_object* value = json_object_array_get_idx(list, i);
        const double number = IsNumber(value) ? json_object_get_double(value) : NAN;
        if (!std::isfinite(float(number)))
            return Fail(owner + ": " + Quoted(key) + " holds something that is not a finite number");
        (*out)[i] = float(number);
    }
    return true;
}

// Count must be 3 or 4, since three parts are read without a further check. An absent colour
// leaves *out at its default and sets *present to false; an explicit null counts as present,
// yields no numbers and so fails the count.
bool CSkeletonReader::Colour(json_object* object, const char* key, const std::string& owner, size_t count,
                             SkColour* out, bool* present)
{
    *present = Has(object, key);
    if (!*present) return true;
    std::vector<float> parts;
    if (!Numbers(object, key, owner, &parts)) return false;
    if (parts.size() != count)
        return Fail(owner + ": " + Quoted(key) + " needs " + std::to_string(count) + " numbers");
    out->r = parts[0];
    out->g = parts[1];
    out->b = parts[2];
    // A three-part colour gets full alpha, so *out is completely written either way.
    out->a = count > 3 ? parts[3] : 1.0f;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Bones and slots

bool CSkeletonReader::Bones(json_object* root)
{
    json_object* list = nullptr;
    if (!List(root, "bones", "the skeleton", &list)) return false;
    const size_t count = list != nullptr ? json_object_array_length(list) : 0;
    // Sized once, before any bone is read. Parents, and later slots, keep pointers to elements of
    // this list, and growing it afterwards would leave them dangling.
    m_data->bones.resize(count);
    for (size_t i = 0; i < count; i++)
        if (!Bone(json_object_array_get_idx(list, i), i)) return false;
    return true;
}

bool CSkeletonReader::Bone(json_object* item, size_t i)
{
    if (json_object_get_type(item) != json_type_object)
        return Fail(Label("bone", "", i) + " is not an object");
    SkBoneData& bone = m_data->bones[i];
    bone.index = int32_t(i);
    std::string parent;
    const std::string unnamed = Label("bone", "", i);
    // The parent's label uses bone.name, which works because || runs Name to its end first. A
    // parent of the wrong type is therefore reported with the bone's real name.
    if (!Name(item, unnamed, &bone.name) || !Text(item, "parent", Label("bone", bone.name, i), &parent))
        return false;
    const std::string owner = Label("bone", bone.name, i);
    // An empty parent text counts as none, so it is accepted for bone 0 only.
    if (i > 0 && parent.empty()) return Fail(owner + " has no parent (only the first bone is the root)");
    if (!parent.empty()) {
        // Only bones before this one are searched. A parent thus has a lower index than its child,
        // which rules out cycles and self-parenting and lets a pass in index order meet parents
        // first. Among bones of the same name the earliest wins. For bone 0 the loop does not run,
        // so naming any parent there is an error.
        for (size_t p = 0; p < i && bone.parent == nullptr; p++)
            if (m_data->bones[p].name == parent) bone.parent = &m_data->bones[p];
        if (bone.parent == nullptr)
            return Fail(owner + ": parent " + Quoted(parent) + " is not a bone before it");
    }
    // Members that are absent keep the defaults of SkBoneData; the chain stops at the first one
    // that is wrong.
    return Number(item, "length", owner, &bone.length) && Number(item, "x", owner, &bone.x) &&
           Number(item, "y", owner, &bone.y) && Number(item, "rotation", owner, &bone.rotation) &&
           Number(item, "scaleX", owner, &bone.scaleX) && Number(item, "scaleY", owner, &bone.scaleY);
}

bool CSkeletonReader::Slots(json_object* root)
{
    json_object* list = nullptr;
    if (!List(root, "slots", "the skeleton", &list)) return false;
    const size_t count = list != nullptr ? json_object_array_length(list) : 0;
    // Sized once like the bones, because clipping attachments keep pointers to slots as their end
    // slot.
    m_data->slots.resize(count);
    for (size_t i = 0; i < count; i++)
        if (!Slot(json_object_array_get_idx(list, i), i)) return false;
    return true;
}

bool CSkeletonReader::Slot(json_object* item, size_t i)
{
    if (json_object_get_type(item) != json_type_object)
        return Fail(Label("slot", "", i) + " is not an object");
    SkSlotData& slot = m_data->slots[i];
    slot.index = int32_t(i);
    if (!Name(item, Label("slot", "", i), &slot.name)) return false;
    const std::string owner = Label("slot", slot.name, i);
    // The blend mode starts as "normal", so a slot without that member passes through the same
    // table lookup as the others.
    std::string bone, blend = "normal";
    bool hasColour = false;
    if (!Text(item, "bone", owner, &bone) || !Text(item, "attachment", owner, &slot.attachmentName) ||
        !Text(item, "blendMode", owner, &blend) ||
        !Colour(item, "colour", owner, 4, &slot.colour, &hasColour) ||
        !Colour(item, "darkColour", owner, 3, &slot.darkColour, &slot.hasDarkColour))
        return false;
    // Needs the bones to be read already. An absent "bone" leaves the name empty, and since Name
    // lets no bone have an empty name, it ends in the error below.
    slot.boneData = SkSkeletonData_FindBone(m_data.get(), bone);
    if (slot.boneData == nullptr) return Fail(owner + ": bone " + Quoted(bone) + " is not a bone");
    // Without this, an explicit empty name would look like a slot with no setup attachment.
    // Whether a given name exists cannot be checked yet, as the skins come later; SetupAttachments
    // does that.
    if (Has(item, "attachment") && slot.attachmentName.empty())
        return Fail(owner + ": an attachment without a name");
    // The position in this table is the value stored in blendMode, so "multiply" gives 2.
    // Reordering the names changes the stored numbers, and the loop bound of 4 must follow the
    // length of the table.
    static const char* const kBlendModes[] = {"normal", "additive", "multiply", "screen"};
    for (int32_t mode = 0; mode < 4; mode++)
        if (blend == kBlendModes[mode]) {
            slot.blendMode = mode;
            return true;
        }
    return Fail(owner + ": blend mode " + Quoted(blend) + " is unknown");
}

// ---------------------------------------------------------------------------------------------
// Skins and attachments

bool CSkeletonReader::Skins(json_object* root)
{
    json_object* list = nullptr;
    if (!List(root, "skins", "the skeleton", &list)) return false;
    const size_t count = list != nullptr ? json_object_array_length(list) : 0;
    // Skins can be appended one at a time because each is held through its own pointer: the list
    // may move its pointers, but the SkSkin that defaultSkin refers to stays where it is.
    for (size_t i = 0; i < count; i++)
        if (!Skin(json_object_array_get_idx(list, i), i)) return false;
    return true;
}

bool CSkeletonReader::Skin(json_object* item, size_t i)
{
    if (json_object_get_type(item) != json_type_object)
        return Fail(Label("skin", "", i) + " is not an object");
    auto skin = std::make_unique<SkSkin>();
    if (!Name(item, Label("skin", "", i), &skin->name)) return false;
    const std::string owner = Label("skin", skin->name, i);
    json_object* attachments = nullptr;
    if (!List(item, "attachments", owner, &attachments)) return false;
    const size_t count = attachments != nullptr ? json_object_array_length(attachments) : 0;
    for (size_t a = 0; a < count; a++) {
        json_object* attachment = nullptr;
        if (!Item(attachments, a, "attachment " + std::to_string(a) + " of " + owner, &attachment) ||
            !Attachment(attachment, skin.get(), owner))
            return false;
    }
    // The first skin called "default" is kept if there are several. The pointer is taken before
    // the move below, which leaves the local one null.
    if (m_data->defaultSkin == nullptr && skin->name == "default") m_data->defaultSkin = skin.get();
    m_data->skins.push_back(std::move(skin));
    return true;
}

bool CSkeletonReader::Attachment(json_object* item, SkSkin* skin, const std::string& skinOwner)
{
    // An attachment that does not state its type is read as a region.
    std::string name, slotName, type = "region";
    const std::string unnamed = "an attachment of " + skinOwner;
    if (!Name(item, unnamed, &name)) return false;
    const std::string owner = "attachment " + Quoted(name) + " of " + skinOwner;
    if (!Text(item, "slot", owner, &slotName) || !Text(item, "type", owner, &type)) return false;
    const SkSlotData* slot = SkSkeletonData_FindSlot(m_data.get(), slotName);
    if (slot == nullptr) return Fail(owner + ": slot " + Quoted(slotName) + " is not a slot");
    // Each branch fills the concrete type and then moves it to this base pointer, even after a
    // failure, so that the single check below the branches covers them all.
    std::unique_ptr<SkAttachment> attachment;
    bool ok = false;
    if (type == "region") {
        auto region = std::make_unique<SkRegionAttachment>();
        ok = Region(item, region.get(), owner);
        attachment = std::move(region);
    } else if (type == "mesh") {
        auto mesh = std::make_unique<SkMeshAttachment>();
        ok = Mesh(item, mesh.get(), owner);
        attachment = std::move(mesh);
    } else if (type == "boundingbox") {
        auto box = std::make_unique<SkBoundingBoxAttachment>();
        ok = Points(item, box.get(), owner);
        attachment = std::move(box);
    } else if (type == "clipping") {
        auto clip = std::make_unique<SkClippingAttachment>();
        std::string end;
        ok = Points(item, clip.get(), owner) && Text(item, "end", owner, &end);
        // The end slot is optional, but one that is given has to exist; an empty or misspelt name
        // is an error rather than being taken as absent.
        if (ok && Has(item, "end")) {
            clip->endSlot = SkSkeletonData_FindSlot(m_data.get(), end);
            if (clip->endSlot == nullptr) ok = Fail(owner + ": end slot " + Quoted(end) + " is not a slot");
        }
        attachment = std::move(clip);
    } else {
        return Fail(owner + ": type " + Quoted(type) + " is unknown");
    }
    if (!ok) return false;
    attachment->name = name;
    // The skin gets a plain pointer and the skeleton's attachment list takes ownership on the next
    // line. The entry must be made first, since the move empties the local pointer; the object
    // itself does not move, so the entry stays valid.
    skin->entries.push_back({slot->index, name, attachment.get()});
    m_data->attachments.push_back(std::move(attachment));
    return true;
}

bool CSkeletonReader::Region(json_object* item, SkRegionAttachment* region, const std::string& owner)
{
    // The attachment's name goes into the path first and serves as the default; a "path" member
    // then replaces it. Several attachments can in this way show one atlas region under different
    // names.
    if (!Name(item, owner, &region->path) || !Text(item, "path", owner, &region->path)) return false;
    region->region = SkAtlas_FindRegion(m_atlas, region->path);
    if (region->region == nullptr)
        return Fail(owner + ": region " + Quoted(region->path) + " is not in the atlas");
    // The size of the atlas region is only the default, so it has to be set before "width" and
    // "height" are read over it.
    region->width = float(region->region->width);
    region->height = float(region->region->height);
    bool hasColour = false;
    if (!Number(item, "x", owner, &region->x) || !Number(item, "y", owner, &region->y) ||
        !Number(item, "rotation", owner, &region->rotation) ||
        !Number(item, "scaleX", owner, &region->scaleX) || !Number(item, "scaleY", owner, &region->scaleY) ||
        !Number(item, "width", owner, &region->width) || !Number(item, "height", owner, &region->height) ||
        !Colour(item, "colour", owner, 4, &region->colour, &hasColour))
        return false;
    // Comes last so that it works on the final position, scale and size.
    SkRegionAttachment_UpdateOffset(region);
    return true;
}

// Shared by meshes, bounding boxes and clipping shapes. The list is flat, x then y for each point,
// hence the test for an even count; an absent list is accepted and gives no points.
bool CSkeletonReader::Points(json_object* item, SkVertexAttachment* attachment, const std::string& owner)
{
    if (!Numbers(item, "vertices", owner, &attachment->vertices)) return false;
    if (attachment->vertices.size() % 2 != 0)
        return Fail(owner + ": \"vertices\" holds an odd count of numbers");
    if (attachment->vertices.size() > size_t(INT32_MAX)) return Fail(owner + ": too many vertices");
    // Counts floats, not points: four corners give 8. The limit tested above keeps this cast from
    // overflowing.
    attachment->worldVerticesLength = int32_t(attachment->vertices.size());
    return true;
}

bool CSkeletonReader::Mesh(json_object* item, SkMeshAttachment* mesh, const std::string& owner)
{
    bool hasColour = false;
    // Read as floats to reuse Numbers; each index is checked and converted below.
    std::vector<float> triangles;
    if (!Name(item, owner, &mesh->path) || !Text(item, "path", owner, &mesh->path) ||
        !Points(item, mesh, owner) || !Numbers(item, "uvs", owner, &mesh->regionUVs) ||
        !Numbers(item, "triangles", owner, &triangles) ||
        !Colour(item, "colour", owner, 4, &mesh->colour, &hasColour))
        return false;
    mesh->region = SkAtlas_FindRegion(m_atlas, mesh->path);
    if (mesh->region == nullptr)
        return Fail(owner + ": region " + Quoted(mesh->path) + " is not in the atlas");
    const size_t points = mesh->vertices.size() / 2;
    // Both lists hold two numbers per point, so comparing sizes is enough, and it makes the
    // texture coordinates even in count, as the loop over pairs below relies on.
    if (mesh->regionUVs.size() != mesh->vertices.size())
        return Fail(owner + ": " + std::to_string(mesh->regionUVs.size()) + " texture coordinates for " +
                    std::to_string(points) + " vertices");
    if (triangles.size() % 3 != 0) return Fail(owner + ": \"triangles\" does not hold whole triangles");
    for (float index : triangles) {
        // Stops a triangle from naming a point that does not exist. With 4 points, 0 to 3 pass,
        // while -1, 4 and 1.5 are refused.
        if (index < 0.0f || index >= float(points) || index != std::floor(index))
            return Fail(owner + ": triangle index " + NumberText(index) + " is not below the vertex count " +
                        std::to_string(points));
        mesh->triangles.push_back(int32_t(index));
    }
    // The coordinates in the text are relative to the region, 0 to 1 across it, and are scaled
    // here into the region's place on the atlas page. If u is 0.25 and u2 is 0.75, a relative 0.2
    // becomes 0.25 + 0.2 * 0.5 = 0.35. The relative values are kept beside the results.
    const SkAtlasRegion& r = *mesh->region;
    mesh->uvs.resize(mesh->regionUVs.size());
    for (size_t i = 0; i + 1 < mesh->uvs.size(); i += 2) {
        mesh->uvs[i] = r.u + mesh->regionUVs[i] * (r.u2 - r.u);
        mesh->uvs[i + 1] = r.v + mesh->regionUVs[i + 1] * (r.v2 - r.v);
    }
    return true;
}

// True if at least one skin has the attachment for this slot. That shows the name is known, not
// that every skin can supply it.
bool CSkeletonReader::InSomeSkin(int32_t slot, const std::string& name)
{
    for (const std::unique_ptr<SkSkin>& skin : m_data->skins)
        if (SkSkin_GetAttachment(skin.get(), slot, name) != nullptr) return true;
    return false;
}

// Finishes the check that Slot had to leave open. Attachments name slots and slots name
// attachments, so one side must wait; this runs once both are loaded.
bool CSkeletonReader::SetupAttachments()
{
    for (const SkSlotData& slot : m_data->slots)
        if (!slot.attachmentName.empty() && !InSomeSkin(slot.index, slot.attachmentName))
            return Fail(Label("slot", slot.name, size_t(slot.index)) + ": attachment " +
                        Quoted(slot.attachmentName) + " is in no skin");
    return true;
}

// ---------------------------------------------------------------------------------------------
// Events and animations

bool CSkeletonReader::Events(json_object* root)
{
    json_object* list = nullptr;
    if (!List(root, "events", "the skeleton", &list)) return false;
    const size_t count = list != nullptr ? json_object_array_length(list) : 0;
    // Sized once, because event keys in the animations keep pointers to these elements.
    m_data->events.resize(count);
    for (size_t i = 0; i < count; i++) {
        json_object* item = nullptr;
        SkEventData& event = m_data->events[i];
        if (!Item(list, i, Label("event", "", i), &item) || !Name(item, Label("event", "", i), &event.name))
            return false;
        const std::string owner = Label("event", event.name, i);
        // Notes that the member is there, so an event with an empty string differs from one
        // without a string.
        event.hasString = Has(item, "string");
        if (!Integer(item, "integer", owner, &event.intValue) ||
            !Number(item, "float", owner, &event.floatValue) ||
            !Text(item, "string", owner, &event.stringValue))
            return false;
    }
    return true;
}

bool CSkeletonReader::Animations(json_object* root)
{
    json_object* list = nullptr;
    if (!List(root, "animations", "the skeleton", &list)) return false;
    const size_t count = list != nullptr ? json_object_array_length(list) : 0;
    m_data->animations.resize(count);
    for (size_t i = 0; i < count; i++)
        if (!Animation(json_object_array_get_idx(list, i), i)) return false;
    return true;
}

bool CSkeletonReader::Animation(json_object* item, size_t i)
{
    if (json_object_get_type(item) != json_type_object)
        return Fail(Label("animation", "", i) + " is not an object");
    SkAnimation& animation = m_data->animations[i];
    if (!Name(item, Label("animation", "", i), &animation.name)) return false;
    const std::string owner = Label("animation", animation.name, i);
    json_object* timelines = nullptr;
    if (!List(item, "timelines", owner, &timelines)) return false;
    const size_t count = timelines != nullptr ? json_object_array_length(timelines) : 0;
    animation.timelines.reserve(count);
    for (size_t t = 0; t < count; t++) {
        json_object* timeline = nullptr;
        if (!Item(timelines, t, owner + ", timeline " + std::to_string(t), &timeline) ||
            !Timeline(timeline, &animation, owner + ", timeline " + std::to_string(t)))
            return false;
    }
    // Within a timeline the key times never decrease, so the last is the latest. Timelines ending
    // at 0.5 and 1.25 give 1.25; a timeline without keys is skipped, as back() needs an element.
    float duration = 0.0f;
    for (const SkTimeline& timeline : animation.timelines)
        if (!timeline.times.empty()) duration = std::max(duration, timeline.times.back());
    animation.duration = duration;
    // The derived length is the default and a "duration" member replaces it, even with a shorter
    // one. The derived value starts at 0 and cannot be negative, so the check below can fail only
    // for a given one.
    if (!Number(item, "duration", owner, &animation.duration)) return false;
    return animation.duration >= 0.0f || Fail(owner + ": a duration below 0");
}

bool CSkeletonReader::Timeline(json_object* item, SkAnimation* animation, const std::string& owner)
{
    struct SKind
    {
        const char* name;
        SkTimelineType type;
        const char* target; // the member naming a bone or slot
    };
    // A new kind needs its row here and a case in Key. The target text picks the lookup below:
    // "bone" searches the bones, any other non-null text the slots, and null means that the
    // timeline has no target.
    static const SKind kKinds[] = {
        {"rotate", SkTimelineType::Rotate, "bone"},         {"translate", SkTimelineType::Translate, "bone"},
        {"scale", SkTimelineType::Scale, "bone"},           {"colour", SkTimelineType::Colour, "slot"},
        {"attachment", SkTimelineType::Attachment, "slot"}, {"event", SkTimelineType::Event, nullptr},
    };
    std::string type;
    if (!Text(item, "type", owner, &type)) return false;
    const SKind* kind = nullptr;
    for (const SKind& k : kKinds)
        if (type == k.name) kind = &k;
    if (kind == nullptr) return Fail(owner + ": type " + Quoted(type) + " is unknown");
    SkTimeline timeline;
    timeline.type = kind->type;
    if (kind->target != nullptr) {
        std::string target;
        if (!Text(item, kind->target, owner, &target)) return false;
        if (std::strcmp(kind->target, "bone") == 0) {
            const SkBoneData* bone = SkSkeletonData_FindBone(m_data.get(), target);
            if (bone == nullptr) return Fail(owner + ": bone " + Quoted(target) + " is not a bone");
            // The index is stored, not the pointer; Key passes a slot's index on to InSomeSkin.
            timeline.target = bone->index;
        } else {
            const SkSlotData* slot = SkSkeletonData_FindSlot(m_data.get(), target);
            if (slot == nullptr) return Fail(owner + ": slot " + Quoted(target) + " is not a slot");
            timeline.target = slot->index;
        }
    } else if (animation->eventTimeline >= 0) {
        // The animation has one eventTimeline field, so it can refer to one such timeline only. A
        // negative value there means none has been read yet.
        return Fail(owner + ": a second event timeline");
    }
    json_object* keys = nullptr;
    if (!List(item, "keys", owner, &keys)) return false;
    const size_t count = keys != nullptr ? json_object_array_length(keys) : 0;
    for (size_t k = 0; k < count; k++) {
        json_object* key = nullptr;
        if (!Item(keys, k, owner + ", key " + std::to_string(k), &key) ||
            !Key(key, &timeline, owner + ", key " + std::to_string(k)))
            return false;
        // Reading times[k] is valid because Key adds exactly one time per key. Equal times are
        // allowed: 0, 0.5, 0.5 passes, while 0.5 followed by 0.4 is refused.
        if (k > 0 && timeline.times[k] < timeline.times[k - 1])
            return Fail(owner + ": key times out of order at key " + std::to_string(k));
    }
    // The size before the push is the index the new timeline will get: with three stored already,
    // it is 3.
    if (timeline.type == SkTimelineType::Event)
        animation->eventTimeline = int32_t(animation->timelines.size());
    animation->timelines.push_back(std::move(timeline));
    return true;
}

// Appends one key: one time, plus a fixed number of entries for the timeline's type. That is one
// value for rotate, two for translate and scale, four for colour, or one name or one event. The
// lists must stay in step, so that the values of translate key k, for instance, start at 2 * k.
bool CSkeletonReader::Key(json_object* key, SkTimeline* timeline, const std::string& owner)
{
    float time = 0.0f;
    if (!Number(key, "time", owner, &time)) return false;
    timeline->times.push_back(time);
    switch (timeline->type) {
    case SkTimelineType::Rotate: {
        float value = 0.0f;
        if (!Number(key, "value", owner, &value)) return false;
        timeline->values.push_back(value);
        return true;
    }
    case SkTimelineType::Translate:
    case SkTimelineType::Scale: {
        // The neutral value is 1 for a scale and 0 for a shift. Because y is set before x is read,
        // a scale key with only "x": 2 gives 2 and 1, not 2 and 2.
        float x = timeline->type == SkTimelineType::Scale ? 1.0f : 0.0f, y = x;
        if (!Number(key, "x", owner, &x) || !Number(key, "y", owner, &y)) return false;
        timeline->values.push_back(x);
        timeline->values.push_back(y);
        return true;
    }
    case SkTimelineType::Colour: {
        SkColour colour;
        bool present = false;
        if (!Colour(key, "colour", owner, 4, &colour, &present)) return false;
        timeline->values.insert(timeline->values.end(), {colour.r, colour.g, colour.b, colour.a});
        return true;
    }
    case SkTimelineType::Attachment: {
        std::string name;
        // An attachment key may have no name: absent, null and empty all store an empty one and
        // skip the skin lookup. Asking Member rather than Has is what lets null through, since
        // Text would report it.
        if (Member(key, "name") != nullptr && !Text(key, "name", owner, &name)) return false;
        if (!name.empty() && !InSomeSkin(timeline->target, name))
            return Fail(owner + ": attachment " + Quoted(name) + " is in no skin");
        timeline->names.push_back(std::move(name));
        return true;
    }
    case SkTimelineType::Event: {
        std::string name;
        if (!Text(key, "name", owner, &name)) return false;
        const SkEventData* data = SkSkeletonData_FindEvent(m_data.get(), name);
        if (data == nullptr) return Fail(owner + ": event " + Quoted(name) + " is not an event");
        SkEvent event;
        event.data = data;
        event.time = time;
        // The event's own values come first and the key's members replace those it has. For an
        // event whose integer is 5, a key without "integer" also gives 5.
        event.intValue = data->intValue;
        event.floatValue = data->floatValue;
        event.stringValue = data->stringValue;
        // A string from either place counts, so a key can add one to an event that was defined
        // without it.
        event.hasString = data->hasString || Has(key, "string");
        if (!Integer(key, "integer", owner, &event.intValue) ||
            !Number(key, "float", owner, &event.floatValue) ||
            !Text(key, "string", owner, &event.stringValue))
            return false;
        timeline->events.push_back(std::move(event));
        return true;
    }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

bool OnlySpace(const char* text, size_t from, size_t length)
{
    for (size_t i = from; i < length; i++)
        if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '\n') return false;
    return true;
}

SkSkeletonData* CSkeletonReader::Read(const char* text, size_t length)
{
    // A UTF-8 byte order mark is not part of JSON and would stop the parser. The offsets in later
    // messages count from after it.
    if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
        text += 3;
        length -= 3;
    }
    // The parser takes its length as an int, so a longer text must be refused before the cast.
    if (length > size_t(INT_MAX)) {
        Fail("the skeleton text is too long");
        return nullptr;
    }
    std::unique_ptr<json_tokener, SDeleteTokener> tokener(json_tokener_new_ex(kJsonDepth));
    if (tokener == nullptr) {
        Fail("no memory for the JSON reader");
        return nullptr;
    }
    // Passing the length means the text needs no terminating NUL. The tree is freed on each way
    // out of this method, which is fine because the records hold copies of its texts and numbers.
    std::unique_ptr<json_object, SDeleteTree> root(json_tokener_parse_ex(tokener.get(), text, int(length)));
    const json_tokener_error error = json_tokener_get_error(tokener.get());
    const size_t end = json_tokener_get_parse_end(tokener.get());
    // The tokener can be fed in pieces and reports "continue" when it wants more. The whole text
    // has been given, so this means it was cut short; an empty text ends here too.
    if (error == json_tokener_continue) {
        Fail("not valid JSON: the text ends early");
        return nullptr;
    }
    if (error != json_tokener_success) {
        Fail(std::string("not valid JSON: ") + json_tokener_error_desc(error) + " at offset " +
             std::to_string(end));
        return nullptr;
    }
    // The parser stops after the first complete value and does not object to what follows, so the
    // rest is checked here. Trailing blanks and line ends are accepted.
    if (!OnlySpace(text, end, length)) {
        Fail("not valid JSON: something follows the value at offset " + std::to_string(end));
        return nullptr;
    }
    // Also catches a text that is just null, for which the root is a null pointer.
    if (json_object_get_type(root.get()) != json_type_object) {
        Fail("the skeleton text is not a JSON object");
        return nullptr;
    }
    m_data = std::make_unique<SkSkeletonData>();
    // The || chain keeps the order that the name lookups depend on and stops at the first failure,
    // whose message is then already set.
    if (!Bones(root.get()) || !Slots(root.get()) || !Skins(root.get()) || !SetupAttachments() ||
        !Events(root.get()) || !Animations(root.get()))
        return nullptr;
    // The caller owns the skeleton from here on.
    return m_data.release();
}

} // namespace

// The atlas is borrowed. It is used by each later read, and region and mesh attachments keep the
// region pointers found in it, so it should stay alive as long as the skeletons do.
SkSkeletonJson* SkSkeletonJson_Create(SkAtlas* atlas)
{
    auto* json = new SkSkeletonJson();
    json->atlas = atlas;
    return json;
}

void SkSkeletonJson_Dispose(SkSkeletonJson* json)
{
    delete json;
}

SkSkeletonData* SkSkeletonJson_ReadSkeletonData(SkSkeletonJson* json, const char* text, size_t length)
{
    // Clears the message of the previous read; otherwise Fail would keep the old one. After a
    // success it is empty.
    json->error.clear();
    // A null text is read as an empty one and reported as ending early. The reader lives for this
    // one call, so nothing but the error text carries over to the next read.
    return CSkeletonReader(json->atlas, &json->error)
        .Read(text != nullptr ? text : "", text != nullptr ? length : 0);
}
