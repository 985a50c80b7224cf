// poll_sink.cpp: see poll_sink.h.
#include "rollback/poll_sink.h"

#include <cstddef>

bool PollSinkList::Pump()
{
    bool any_false = false;
    // By index: a sink's work may add an endpoint to the list.
    for (size_t i = 0; i < _sinks.size(); i++)
        any_false |= !_sinks[i]->OnPoll();
    return any_false;
}
