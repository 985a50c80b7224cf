// asset_tag_builtins.h: the asset-tag built-ins of the "Resource.." group (asset_add_tags and
// its siblings, tag_get_assets, tag_get_asset_ids), which translate script arguments into
// the tag manager's calls (tags.h).
#pragma once

void AssetTag_RegisterBuiltins();
