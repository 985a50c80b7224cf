// gc_release.h: freeing what the collector swept, on the "GC Thread" or at once.
// Invariants:
// - only the main thread changes reference counts: whoever frees an object off the main
//   thread leaves its strings, arrays and owned pointers in their cells on a deferred list,
//   which the main thread processes while the collector thread is idle;
// - an array swept by the collector is deleted only after that processing, because its
//   deferred elements live in its storage;
// - the two request counters are the only hand-shake: the main thread touches the collected
//   list, the deferred list and the collector-side reuse lists only while done == made.
#pragma once

#include <cstdint>

#include "value/property_storage.h"
#include "value/rvalue.h"

class KVObjectBase;

struct SGCDeferredEntry
{
    RValue* cell;
    bool poolCell; // a property cell that goes back to the value-cell pool afterwards
};

struct SGCDeferredList
{
    SGCDeferredEntry* entries = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    SRValueLocalList freeCells; // pool cells freed off the main thread
};

// Strings, arrays and owned pointers: what only the main thread may release.
bool GCDeferred_NeedsMainThread(const RValue& value);
void GCDeferred_Push(SGCDeferredList* list, RValue* cell, bool poolCell);
SRValueLocalList* GCDeferred_FreeCells(SGCDeferredList* list);

// Takes an object the sweep removed from the slot table. Kinds the collector thread may
// free wait for GCRelease_HandOver; the others (instances, proxies and containers, kinds
// of other subsystems, whose destructors reach main-thread state) are freed by
// GCRelease_FreeMainThreadKinds.
void GCRelease_Add(KVObjectBase* obj);
void GCRelease_FreeMainThreadKinds();
// Hands the collected objects to the collector thread (threaded) or frees them now.
// Returns how many were handed over or freed.
int32_t GCRelease_HandOver(bool threaded);

// Releases the deferred values, moves the collector-side reuse lists to the main ones and
// returns freed cells to the pool. Main thread, collector thread idle.
void GC_ProcessDecRefList();
// Waits for the collector thread's work, then processes the deferred list.
void GCRelease_Drain();
// Deletes arrays whose deferred elements were processed (collector thread idle).
void GCRelease_DeletePendingArrays();

bool GCRelease_ThreadRunning();
bool GCRelease_ThreadIdle();
void GCRelease_StartThread();
// Stops and joins the collector thread (final clean-up only).
void GCRelease_StopThread();
// Microseconds the last freeing took ("collection_time"); 0 when nothing was collected.
int64_t GCRelease_CollectionTime();
void GCRelease_ResetCollectionTime();
// The collector thread paces itself by the game's frame rate (frames per second).
void GCRelease_SetFrameRate(double framesPerSecond);
// Frees the lists' own memory (final clean-up).
void GCRelease_FreeLists();
