// collision_tree.h: the instance R-tree, as rooms and instances keep it up to date: entering
// instances, marking their entries stale, dropping and rebuilding the whole tree. The
// per-instance calls (the tree entry and the physics body) are CInstance members
// (instance.h) defined in collision_tree.cpp.
// Seam: the tree, the collision-event pass and physics bodies are not built yet. Until they
// are, these calls change nothing: no instance is ever entered or given a body, and the
// all-in-tree flag stays off.
#pragma once

class CInstance;

// Set when every object's instances are kept in the tree.
extern bool g_CollisionAllInTree;

void CollisionTree_AddInstance(CInstance* instance);
// Drops the whole tree at once, before a removal pass takes out many instances; a rebuild
// follows.
void CollisionTree_Destroy();
// Replaces the tree by an empty one (with clearFlags, every object forgets that its
// instances are in it) and queues every active instance of the current room for insertion.
void CollisionTree_Rebuild(bool clearFlags);
// Empties the tree (the room that owned it has ended).
void CollisionTree_Reset();
// The step's collision-event pass over the tree.
void HandleCollision();
