// sk_attachment_loader.h: makes attachments textured by the regions of one atlas, for hosts
// that build attachments of their own outside any skeleton text.
#pragma once

#include "skeleton/sk_data.h"

#include <string>

struct SkAtlas;

struct SkAtlasAttachmentLoader
{
    SkAtlas* atlas = nullptr; // not owned
};

SkAtlasAttachmentLoader* SkAtlasAttachmentLoader_Create(SkAtlas* atlas);
void SkAttachmentLoader_Dispose(SkAtlasAttachmentLoader* loader);
// A new attachment the caller owns (SkAttachment_Dispose): a region on the atlas region
// `path`, of that region's size, its corners waiting for SkRegionAttachment_UpdateOffset.
// Null for another kind, or when the atlas has no such region.
SkAttachment* SkAttachmentLoader_CreateAttachment(SkAtlasAttachmentLoader* loader, SkAttachmentType type,
                                                  const std::string& name, const std::string& path);
void SkAttachment_Dispose(SkAttachment* attachment);
