// sk_json.h: the skeleton runtime's reader of skeleton JSON text (the syntax is in README.md
// here). The text is outside input: every name it uses must name something that exists
// (a parent before its child), numbers must be finite, key times in order, mesh indices and
// texture coordinates must fit its points; the first bad item fails the read, and the
// reader's error text names it.
#pragma once

#include <cstddef>
#include <string>

struct SkAtlas;
struct SkSkeletonData;

struct SkSkeletonJson
{
    SkAtlas* atlas = nullptr; // where regions and meshes find their regions; not owned
    std::string error;        // why the last read failed; empty after a good one
};

SkSkeletonJson* SkSkeletonJson_Create(SkAtlas* atlas);
void SkSkeletonJson_Dispose(SkSkeletonJson* json);
// Exactly `length` bytes of text (a UTF-8 byte-order mark first is skipped); null on failure.
SkSkeletonData* SkSkeletonJson_ReadSkeletonData(SkSkeletonJson* json, const char* text, size_t length);
