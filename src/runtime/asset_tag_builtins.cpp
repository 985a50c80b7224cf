// asset_tag_builtins.cpp: see asset_tag_builtins.h. Each handler sets its default result
// first, then checks its argument count; an asset is a name (looked up across the asset
// tables) or an index followed, later in the arguments, by its type.
#include "runtime/asset_tag_builtins.h"

#include "runtime/resource_builtins.h"
#include "runtime/tags.h"
#include "value/ref_array.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

#include <vector>

namespace {

// Both fields stay -1 until ResolveAsset fills them.
struct SAsset
{
    int32_t index = -1;
    int32_t type = -1;
};

// The built-in's name as its messages give it.
struct SAssetBuiltin
{
    const char* name;
    // Both bounds are inclusive and count the asset itself as one argument.
    int32_t minArgs;
    int32_t maxArgs;
    int32_t typeArg; // where an index's type stands
};

// typeArg is zero-based and in each row here equals maxArgs - 1, so the type is the optional last
// argument. With kAddTags, two arguments pass CheckCount, but only a name can do without the
// third; an index then fails in ResolveAsset.
constexpr SAssetBuiltin kAddTags{"asset_add_tags", 2, 3, 2};
constexpr SAssetBuiltin kRemoveTags{"asset_remove_tags", 2, 3, 2};
constexpr SAssetBuiltin kHasTags{"asset_has_tag", 2, 3, 2};
constexpr SAssetBuiltin kHasAnyTag{"asset_has_any_tag", 2, 3, 2};
constexpr SAssetBuiltin kClearTags{"asset_clear_tags", 1, 2, 1};
constexpr SAssetBuiltin kGetTags{"asset_get_tags", 1, 2, 1};

// On false the handler returns at once and the default result it has already stored stands.
bool CheckCount(const SAssetBuiltin& builtin, int argc)
{
    if (argc >= builtin.minArgs && argc <= builtin.maxArgs) return true;
    KVError("%s() - wrong number of arguments", builtin.name);
    return false;
}

// A name, or an index whose type argument must be there: without it the index would name
// no asset kind.
bool ResolveAsset(const SAssetBuiltin& builtin, int argc, RValue* args, SAsset* asset)
{
    if (RValue_Kind(args[0]) == VALUE_STRING) {
        // A type argument given along with a name is ignored, as the lookup supplies the type. An
        // unknown name is no error here: type becomes -1, the function still returns true, and the
        // tag manager is asked with the negative index.
        asset->index = Asset_FindByName(KVGetString(args, 0), &asset->type);
        if (asset->index < 0) asset->type = -1;
        return true;
    }
    asset->index = KVGetInt32(args, 0);
    // An argument at position typeArg exists only when argc is greater than typeArg. For
    // asset_clear_tags typeArg is 1, so an index alone (argc 1) is refused and argc 2 reads
    // args[1].
    if (argc <= builtin.typeArg) {
        KVError("%s() - asset type argument is required", builtin.name);
        return false;
    }
    asset->type = KVGetInt32(args, builtin.typeArg);
    return true;
}

// An empty list gives an array of length 0, not undefined, so scripts can take the length of the
// result either way.
void SetStrings(RValue& result, const std::vector<const char*>& texts)
{
    auto* array = new RefDynamicArrayOfRValue();
    array->Resize(int32_t(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) {
        RValue* element = array->Element(int32_t(i));
        *element = RValue_MakeUndefined();
        RValue_SetString(element, texts[i]);
    }
    // The tag queries call this twice, first with an empty list and then with what they found;
    // freeing here releases the default array of the first call.
    RValue_Free(&result);
    result = RValue_MakeArray(array);
}

// The numeric twin of SetStrings, with the same replacement of the earlier result; each id is
// stored as a real.
void SetReals(RValue& result, const std::vector<int32_t>& values)
{
    auto* array = new RefDynamicArrayOfRValue();
    array->Resize(int32_t(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        *array->Element(int32_t(i)) = RValue_MakeReal(values[i]);
    RValue_Free(&result);
    result = RValue_MakeArray(array);
}

// Add or remove: resolve the asset, read the tags of the second argument, ask the manager.
template <bool (*Change)(int32_t, int32_t, const char**, int32_t), const SAssetBuiltin& builtin>
void F_AssetChangeTags(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    result = RValue_MakeReal(0);
    SAsset asset;
    // The order matters: ResolveAsset reads args[0] without a check of its own, so the count has
    // to be checked first.
    if (!CheckCount(builtin, argc) || !ResolveAsset(builtin, argc, args, &asset)) return;
    std::vector<const char*> tags;
    // The tags start at argument 1, behind the asset. If they can't be read, the result stays 0
    // and the asset's tags are not touched.
    if (!Resource_GetStringArgs(args, 1, builtin.name, &tags)) return;
    const bool changed = Change(asset.index, asset.type, tags.data(), int32_t(tags.size()));
    result = RValue_MakeReal(changed ? 1 : 0);
}

// The manager call and the table row are template arguments, which leaves each instance with the
// plain BuiltinHandler signature that Function_Add takes.
constexpr BuiltinHandler F_AssetAddTags = F_AssetChangeTags<Tags_AddToAsset, kAddTags>;
constexpr BuiltinHandler F_AssetRemoveTags = F_AssetChangeTags<Tags_RemoveFromAsset, kRemoveTags>;

// The routine both tag tests share; the tags are reported under "asset_has_tag".
template <bool all, const SAssetBuiltin& builtin>
void F_AssetTagHasTags(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    result = RValue_MakeReal(0);
    SAsset asset;
    if (!CheckCount(builtin, argc) || !ResolveAsset(builtin, argc, args, &asset)) return;
    std::vector<const char*> tags;
    if (!Resource_GetStringArgs(args, 1, "asset_has_tag", &tags)) return;
    // The last argument is the only thing in which the two tests' queries differ: true for
    // asset_has_tags, false for asset_has_any_tag.
    const bool has = Tags_AssetHasTags(asset.index, asset.type, tags.data(), int32_t(tags.size()), all);
    result = RValue_MakeReal(has ? 1 : 0);
}

constexpr BuiltinHandler F_AssetHasTags = F_AssetTagHasTags<true, kHasTags>;
constexpr BuiltinHandler F_AssetHasAnyTag = F_AssetTagHasTags<false, kHasAnyTag>;

void F_AssetClearTags(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    result = RValue_MakeReal(0);
    SAsset asset;
    if (!CheckCount(kClearTags, argc) || !ResolveAsset(kClearTags, argc, args, &asset)) return;
    result = RValue_MakeReal(Tags_ClearAsset(asset.index, asset.type) ? 1 : 0);
}

void F_AssetGetTags(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    SetStrings(result, {});
    SAsset asset;
    if (!CheckCount(kGetTags, argc) || !ResolveAsset(kGetTags, argc, args, &asset)) return;
    // A null list and an empty one end alike, with the empty array set above.
    const STagList* list = Tags_GetAssetTags(asset.index, asset.type);
    if (list != nullptr && !list->tags.empty()) SetStrings(result, list->tags);
}

void F_TagGetAssetIds(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    SetReals(result, {});
    if (!KVCheckArgCount(argc, 2)) return;
    std::vector<const char*> tags;
    if (!Resource_GetStringArgs(args, 0, "tag_get_asset_ids", &tags)) return;
    const int32_t type = KVGetInt32(args, 1);
    // Here the type stands between the tags and their count, unlike in Tags_GetAssets. Both are
    // int32_t, so swapping them would compile unnoticed.
    SetReals(result, Tags_GetAssetIds(tags.data(), type, int32_t(tags.size())));
}

void F_TagGetAssets(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    SetStrings(result, {});
    if (!KVCheckArgCount(argc, 1)) return;
    std::vector<const char*> tags;
    if (!Resource_GetStringArgs(args, 0, "tag_get_assets", &tags)) return;
    SetStrings(result, Tags_GetAssets(tags.data(), int32_t(tags.size())));
}

} // namespace

void AssetTag_RegisterBuiltins()
{
    // The last number leaves out the optional type: 2 for asset_add_tags, although kAddTags admits
    // 3. Each handler checks the real range itself.
    Function_Add("asset_add_tags", F_AssetAddTags, 2);
    Function_Add("asset_remove_tags", F_AssetRemoveTags, 2);
    Function_Add("asset_has_tags", F_AssetHasTags, 2);
    Function_Add("asset_has_any_tag", F_AssetHasAnyTag, 2);
    Function_Add("asset_clear_tags", F_AssetClearTags, 1);
    Function_Add("asset_get_tags", F_AssetGetTags, 1);
    Function_Add("tag_get_asset_ids", F_TagGetAssetIds, 2);
    Function_Add("tag_get_assets", F_TagGetAssets, 1);
}
