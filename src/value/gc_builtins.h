// gc_builtins.h: the collector's built-ins (gc_collect, gc_enable, gc_is_enabled,
// gc_target_frame_time, gc_get_target_frame_time, gc_get_stats).
#pragma once

struct RValue;
class CInstance;

void F_GcCollect(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GcEnable(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GcIsEnabled(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GcTargetFrameTime(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GcGetTargetFrameTime(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GcGetStats(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Adds the rows above to the built-in function table.
void GC_RegisterBuiltins();
