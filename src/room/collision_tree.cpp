// collision_tree.cpp: seams; see collision_tree.h.
#include "room/collision_tree.h"

#include "room/instance.h"

bool g_CollisionAllInTree = false;

void CollisionTree_AddInstance(CInstance* instance)
{
}

void CollisionTree_Destroy()
{
}

void CollisionTree_Rebuild(bool clearFlags)
{
}

void CInstance::MarkCollisionDirty()
{
}

void CInstance::RemoveFromCollision()
{
}

void CInstance::CreatePhysicsBody(CRoom* room)
{
}
