// posted_events.h: the system events waiting for the async pass, taken out and read back
// ("event_type", or "type", and "pad_index" of each map).
#pragma once

#include "ds/ds_async_map.h"
#include "ds/ds_map.h"
#include "net/request_context.h"
#include "value/ref_string.h"

#include <string>
#include <vector>

struct SPostedEvent
{
    int32_t event;
    std::string type;
    double pad;
};

inline void RecordPosted(int32_t event, int32_t map, void* user)
{
    SPostedEvent seen{event, "", -1};
    if (CDS_Map* m = DsMap_Get(map)) {
        for (CDS_Map::SNode* n = m->FirstNode(); n != nullptr; n = m->NextNode(n)) {
            const std::string key = n->pair.key.str->Text();
            if (key == "event_type" || key == "type") seen.type = n->pair.value.str->Text();
            if (key == "pad_index") seen.pad = n->pair.value.real;
        }
    }
    static_cast<std::vector<SPostedEvent>*>(user)->push_back(seen);
}

// Every event posted so far, oldest first; the queue is empty afterwards.
inline std::vector<SPostedEvent> TakePostedEvents()
{
    std::vector<SPostedEvent> seen;
    HttpReq_ProcessPending(RecordPosted, &seen);
    return seen;
}
