// effect_info.cpp: see effect_info.h. The JSON text is read as a script value, so its
// numbers and texts convert by the argument readers' rules; the parsed struct lives only
// while the definition is filled.
#include "gfx/effect_info.h"

#include "gfx/effects_manager.h"
#include "gfx/gfx_lifecycle.h"
#include "platform/console.h"
#include "platform/json_value.h"
#include "runtime/game_file.h"
#include "value/object.h"
#include "value/ref_array.h"
#include "vm/argument_readers.h"
#include "vm/variable_ids.h"
#include "vm/vm_error.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// An own member of the parsed struct, borrowed (not to be freed); unset when it has none.
// Only the text's own members count, never what the struct's prototype holds.
RValue Member(KVObjectBase* obj, const char* name)
{
    // A name without a variable id gives a negative number, and the slot search is skipped: no
    // struct can have a member under it.
    const int32_t id = Variable_Find(name);
    const RValue* cell = id >= 0 ? obj->FindMapSlot(id) : nullptr;
    return cell != nullptr ? *cell : RValue_MakeUnset();
}

// Undefined counts as absent just like a missing member, so both fall back to the same defaults.
bool Present(const RValue& value)
{
    const uint32_t kind = RValue_Kind(value);
    return kind != VALUE_UNSET && kind != VALUE_UNDEFINED;
}

bool IsArray(const RValue& value)
{
    return RValue_Kind(value) == VALUE_ARRAY && value.arr != nullptr;
}

// The parameter is taken by value so that its address can serve as a one-element argument list for
// the reader, at index 0. The returned string is a copy and outlives the parsed struct.
std::string Text(RValue value)
{
    return Present(value) ? KVGetString(&value, 0) : "";
}

int32_t Count(KVObjectBase* obj, const char* name)
{
    RValue value = Member(obj, name);
    // Negative counts become 0, so the product in ValueCount cannot be negative.
    return Present(value) ? std::max(KVGetInt32(&value, 0), 0) : 0;
}

// The match is exact and case-sensitive; "Float" gives kParamNone, and ReadParameter then reads no
// values for the parameter.
int32_t KindOf(const std::string& type)
{
    if (type == "float") return kParamFloat;
    if (type == "int") return kParamInt;
    if (type == "bool") return kParamBool;
    if (type == "sampler") return kParamSampler;
    return kParamNone;
}

// One value converted into the kind's storage.
void Append(SEffectValues* values, int32_t kind, RValue value)
{
    switch (kind) {
    case kParamFloat:
        values->floats.push_back(KVGetFloat(&value, 0));
        break;
    case kParamInt:
        values->ints.push_back(KVGetInt32(&value, 0));
        break;
    case kParamBool:
        values->bools.push_back(KVGetBool(&value, 0) ? 1 : 0);
        break;
    case kParamSampler:
        values->texts.emplace_back(KVGetString(&value, 0));
        break;
    default:
        break;
    }
}

void AppendZero(SEffectValues* values, int32_t kind)
{
    switch (kind) {
    case kParamFloat:
        values->floats.push_back(0.0f);
        break;
    case kParamInt:
        values->ints.push_back(0);
        break;
    case kParamBool:
        values->bools.push_back(0);
        break;
    case kParamSampler:
        values->texts.emplace_back();
        break;
    default:
        break;
    }
}

// Room for `count` values of the kind, zero-filled, of which the array's first ones are
// converted when `convert` is set.
SEffectValues FromArray(int32_t kind, int64_t count, RefDynamicArrayOfRValue* array, bool convert)
{
    SEffectValues values;
    // A short array is padded and a long one cut off: with count 4 and two elements, two are
    // converted and two are zeros; with six elements the last two are ignored. With convert off,
    // the array's contents are not looked at.
    const int64_t taken = convert ? std::min<int64_t>(count, array->m_length) : 0;
    for (int64_t i = 0; i < count; ++i) {
        if (i < taken)
            Append(&values, kind, *array->Element(int32_t(i)));
        else
            AppendZero(&values, kind);
    }
    return values;
}

std::optional<SEffectValues> ReadDefaults(KVObjectBase* obj, const EffectParameter& p, int64_t count)
{
    const RValue plural = Member(obj, "defaults"), single = Member(obj, "default");
    // An array wins over a single value, and "defaults" wins over "default" when both are arrays.
    if (IsArray(plural)) return FromArray(p.kind, count, plural.arr, true);
    if (IsArray(single)) return FromArray(p.kind, count, single.arr, true);
    // A lone value is accepted only for one element outside an array. With arraysize 1 there is
    // also just one value, but it must still be written as an array.
    if (p.elements != 1 || p.arraySize != 0) return std::nullopt;
    // For lone values the preference turns round: "default" is taken first, and "defaults" only
    // when that is absent.
    const RValue& value = Present(single) ? single : plural;
    if (!Present(value)) return std::nullopt;
    SEffectValues values;
    Append(&values, p.kind, value);
    return values;
}

// Limits hold floats for float parameters and ints for the others, whose bool and sampler
// values stay 0.
std::optional<SEffectValues> ReadLimit(KVObjectBase* obj, const char* name, const EffectParameter& p, int64_t count)
{
    const RValue value = Member(obj, name);
    // Bool and sampler limits land in ints, not in the vector of their own kind, so asking such a
    // limit for Count(kParamBool) gives 0.
    const int32_t storage = p.kind == kParamFloat ? kParamFloat : kParamInt;
    const bool convert = p.kind == kParamFloat || p.kind == kParamInt;
    if (IsArray(value)) return FromArray(storage, count, value.arr, convert);
    if (p.elements != 1 || p.arraySize != 0 || !Present(value)) return std::nullopt;
    SEffectValues values;
    if (convert)
        Append(&values, storage, value);
    else
        AppendZero(&values, storage);
    return values;
}

void ReadOptions(KVObjectBase* obj, EffectParameter* p)
{
    const std::string options = Text(Member(obj, "options"));
    // The <= lets an empty text run once with an empty word, which matches nothing. For
    // "repeat|filter" the words start at 0 and 7, and start then becomes 14, past the size of 13.
    // Words are not trimmed, so a space beside the bar prevents a match.
    for (size_t start = 0; start <= options.size();) {
        size_t end = options.find('|', start);
        if (end == std::string::npos) end = options.size();
        const std::string word = options.substr(start, end - start);
        if (word == "repeat") p->repeat = true;
        if (word == "filter") p->filter = true;
        start = end + 1;
    }
}

// False with *error set when the parameter holds more values than one may.
bool ReadParameter(KVObjectBase* obj, const std::string& effect, EffectParameter* p, std::string* error)
{
    p->name = Text(Member(obj, "name"));
    p->displayName = Text(Member(obj, "displayname"));
    p->kind = KindOf(Text(Member(obj, "type")));
    p->elements = Count(obj, "elements");
    p->arraySize = Count(obj, "arraysize");
    const int64_t count = p->ValueCount();
    // This comes before any values are read because FromArray allocates room for the full count,
    // whatever the length of the array in the text. It applies to parameters of unknown type as
    // well.
    if (count > kMaxParameterValues) {
        *error = "parameter \"" + p->name + "\" of filter/effect " + effect + " holds " + std::to_string(count) +
                 " values, more than " + std::to_string(kMaxParameterValues);
        return false;
    }
    // A parameter of unknown type is still a success and stays in the list, with its name but
    // without defaults or limits.
    if (p->kind == kParamNone) return true;
    p->defaults = ReadDefaults(obj, *p, count);
    p->minimum = ReadLimit(obj, "min", *p, count);
    p->maximum = ReadLimit(obj, "max", *p, count);
    if (p->kind == kParamSampler) ReadOptions(obj, p);
    return true;
}

bool IsStruct(const RValue& value)
{
    return RValue_Kind(value) == VALUE_OBJECT && value.obj != nullptr &&
           value.obj->m_objectKind == OBJECT_KIND_STRUCT;
}

} // namespace

size_t SEffectValues::Count(int32_t kind) const
{
    switch (kind) {
    case kParamFloat:
        return floats.size();
    case kParamInt:
        return ints.size();
    case kParamBool:
        return bools.size();
    case kParamSampler:
        return texts.size();
    default:
        return 0;
    }
}

int64_t EffectParameter::ValueCount() const
{
    // An array size of 0 means no array and counts as one: 4 elements with size 0 make 4 values,
    // with size 3 they make 12. The product is 64-bit because two large 32-bit counts would
    // overflow before the limit check.
    return int64_t(elements) * std::max<int64_t>(arraySize, 1);
}

bool EffectInfo::Parse(const char* text, const char* defaultName, std::string* error)
{
    RValue root = RValue_MakeUndefined();
    if (!JSON_ParseToValue(&root, text)) {
        *error = "JSON parse error";
        return false;
    }
    // Frees the parsed value on every way out from here, including an exception from the argument
    // readers. The members fetched below are borrowed from it and must not be kept past the
    // return.
    struct SRelease
    {
        RValue* value;
        ~SRelease() { RValue_Free(value); }
    } release{&root};
    KVObjectBase* obj = IsStruct(root) ? root.obj : nullptr;
    // A root that is not a struct is no failure: the definition takes the default name and ends up
    // without parameters.
    name = obj != nullptr && Present(Member(obj, "name")) ? Text(Member(obj, "name")) : defaultName;
    if (obj != nullptr) {
        displayName = Text(Member(obj, "displayname"));
        const std::string kind = Text(Member(obj, "type"));
        type = kind == "filter" ? kEffectFilter : kind == "effect" ? kEffectScript : kEffectNone;
    }
    // Only "effect" uses its bare name as target. A filter or an untyped definition named "blur"
    // gets "blur_shader".
    target = type == kEffectScript ? name : name + "_shader";
    const RValue list = obj != nullptr ? Member(obj, "parameters") : RValue_MakeUnset();
    if (!IsArray(list)) return true;
    parameters.reserve(size_t(list.arr->m_length));
    for (int32_t i = 0; i < list.arr->m_length; ++i) {
        const RValue& element = *list.arr->Element(i);
        if (!IsStruct(element)) {
            g_DebugConsole->Output("Malformed parameter in filter/effect %s\n", name.c_str());
            // A list element that is not a struct is only logged and skipped, so later parameters
            // move up an index; a parameter with too many values fails the whole definition
            // instead.
            continue;
        }
        EffectParameter p;
        if (!ReadParameter(element.obj, name, &p, error)) return false;
        parameters.push_back(std::move(p));
    }
    return true;
}

bool FEDS_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    // The count sits at byte 4 and the entry offsets follow from byte 8, so fewer than 8 bytes
    // cannot be read at all.
    const uint32_t count = length >= 8 ? GameFile_U32(payload + 4) : 0;
    // The length test must come first, or length - 8 would wrap. The 64-bit product matters too: a
    // count of 0x40000000 times 4 would be 0 in 32 bits and pass.
    if (length < 8 || uint64_t(count) * 4 > length - 8) {
        GameFile_Malformed("FEDS", "list of %u entries does not fit in %u bytes", count, length);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = GameFile_U32(payload + 8 + 4 * uint64_t(i));
        // Entries are offsets from the start of the file, not of the payload. Each points at two
        // 32-bit offsets, name then text, hence the 8 bytes.
        if (entry == 0 || !GameFile_Contains(entry, 8)) {
            GameFile_Malformed("FEDS", "entry %u at %u lies outside the file", i, entry);
            return false;
        }
        const char *name = nullptr, *text = nullptr;
        if (!GameFile_String(GameFile_U32(fileStart + entry), &name) || name == nullptr) {
            GameFile_Malformed("FEDS", "entry %u: the name lies outside the file", i);
            return false;
        }
        if (!GameFile_String(GameFile_U32(fileStart + entry + 4), &text) || text == nullptr) {
            GameFile_Malformed("FEDS", "entry %u (\"%s\"): the information text lies outside the file", i, name);
            return false;
        }
        auto info = std::make_unique<EffectInfo>();
        std::string error;
        bool parsed = false;
        // The readers can throw on a value they cannot convert; catching it here turns it into the
        // same report as a parse failure, naming the entry.
        try {
            parsed = info->Parse(text, name, &error);
        } catch (const KVVXLException& e) {
            error = e.Message();
        }
        if (!parsed) {
            GameFile_Malformed("FEDS", "entry %u (\"%s\"): %s", i, name, error.c_str());
            return false;
        }
        // The key is the name from the entry, even when the JSON text supplies another one.
        // Ownership leaves the unique_ptr here, and entries added before a later one fails are not
        // taken back.
        EffectsManager_Get().AddInfo(name, info.release());
    }
    return true;
}
