// poll_sink.h: the objects that do network work once per session poll (the transport, the
// peer endpoints, the relay connection) and the ordered list a backend polls them through.
// Nothing blocks: each sink does what is due and returns.
#pragma once

#include <vector>

class IPollSink
{
  public:
    virtual ~IPollSink() = default;
    virtual bool OnPoll() { return true; }
};

// Not owning. Sinks are appended and never removed; they are polled in the order appended.
class PollSinkList
{
  public:
    void Add(IPollSink* sink) { _sinks.push_back(sink); }
    // Polls every sink, whatever the earlier ones answered; true when one answered false.
    bool Pump();

  private:
    std::vector<IPollSink*> _sinks;
};
