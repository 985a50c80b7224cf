// collision_tree.cpp: seams; see collision_tree.h.
#include "room/collision_tree.h"

#include "room/instance.h"
#include "room/room.h"
#include "physics/physics_world.h"
#include "runtime/object_resource.h"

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

void CollisionTree_Reset()
{
}

void HandleCollision()
{
}

void CInstance::RecreatePhysicsBody(CRoom* room)
{
    if (m_pPhysicsObject != nullptr) {
        PhysicsWorld_DestroyBody(room != nullptr ? room->m_pPhysicsWorld : nullptr, m_pPhysicsObject);
        m_pPhysicsObject = nullptr;
    }
    if (m_pObject != nullptr && m_pObject->m_physicsEnabled) CreatePhysicsBody(room);
}
