// sk_attachment_loader.cpp: see sk_attachment_loader.h.
#include "skeleton/sk_attachment_loader.h"

#include "skeleton/sk_atlas.h"

// Builds region attachments for a host out of one atlas; the loader and each attachment only point
// into that atlas, so it must outlive their use of it.
SkAtlasAttachmentLoader* SkAtlasAttachmentLoader_Create(SkAtlas* atlas)
{
    auto* loader = new SkAtlasAttachmentLoader();
    loader->atlas = atlas;
    return loader;
}

void SkAttachmentLoader_Dispose(SkAtlasAttachmentLoader* loader)
{
    delete loader;
}

SkAttachment* SkAttachmentLoader_CreateAttachment(SkAtlasAttachmentLoader* loader, SkAttachmentType type,
                                                  const std::string& name, const std::string& path)
{
    // Other kinds skip the lookup and leave the region null, so one test below covers both
    // refusals.
    SkAtlasRegion* region = type == SK_ATTACHMENT_REGION ? SkAtlas_FindRegion(loader->atlas, path) : nullptr;
    if (region == nullptr) return nullptr;
    auto* attachment = new SkRegionAttachment();
    attachment->name = name;
    attachment->path = path;
    attachment->region = region;
    attachment->width = float(region->width);
    attachment->height = float(region->height);
    return attachment;
}

void SkAttachment_Dispose(SkAttachment* attachment)
{
    delete attachment;
}
