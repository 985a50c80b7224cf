// room.h: the running room as event dispatch and with-iteration read it: whether it is
// persistent, and its two instance lists.
// Seam: the room module grows CRoom into the full room (size, views, layers, creation
// code ...) and keeps the lists itself; until it does, whoever makes a room fills them.
// Invariant: an instance is in at most one of the two lists, linked through its
// m_pRoomNext and m_pRoomPrev.
#pragma once

#include <cstdint>

class CInstance;

struct SRoomInstanceList
{
    CInstance* m_pFirst = nullptr;
    CInstance* m_pLast = nullptr;
    int32_t m_count = 0;
};

class CRoom
{
  public:
    bool m_persistent = false;
    SRoomInstanceList m_active;      // in depth order
    SRoomInstanceList m_deactivated; // in the order of deactivation
};
