// toy_game.h: a deterministic little game for the network tests, shared by the peer
// program and the tests that run sessions in process. Its state is the frame number and
// one running value per player, stepped from every player's input; its inputs follow a
// seeded pattern that changes every other frame, so that predictions often fail and the
// session rolls back. RunFrame is the frame driver: poll, then with a local player add
// its input and simulate only when that is accepted; without one (a spectator) simulate
// whenever the session hands out a frame.
#pragma once

#include "rollback/rollback_backend.h"
#include "rollback/rollback_session.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

struct ToyState
{
    int32_t frame = 0;
    uint32_t values[UDP_MSG_MAX_PLAYERS] = {};

    uint32_t Hash() const
    {
        uint32_t hash = 2166136261u ^ static_cast<uint32_t>(frame);
        for (const uint32_t value : values)
            hash = (hash ^ value) * 16777619u;
        return hash;
    }
};

class ToyGame : public SessionListener
{
  public:
    ToyGame(int32_t num_players, int32_t input_size, uint32_t seed = 1)
        : num_players(num_players), input_size(input_size), seed(seed),
          _inputs(static_cast<size_t>(num_players * input_size))
    {
    }

    // The pattern: player `player`'s input bytes for `frame`.
    static void PatternInput(uint32_t seed, int32_t player, int32_t frame, uint8_t* out, int32_t size)
    {
        for (int32_t i = 0; i < size; i++) {
            uint32_t h = seed * 0x9E3779B9u ^ static_cast<uint32_t>(player + 1) * 0x85EBCA6Bu ^
                         static_cast<uint32_t>(frame / 2) * 0xC2B2AE35u ^
                         static_cast<uint32_t>(i) * 0x27D4EB2Fu;
            h ^= h >> 15;
            h *= 0x2C1B3C6Du;
            h ^= h >> 12;
            out[i] = static_cast<uint8_t>(h);
        }
    }

    // One frame of the driver; answers whether a frame was simulated.
    bool RunFrame()
    {
        session->PollSession();
        if (!running) return false;
        if (local_handle < 0) return Advance();
        std::vector<uint8_t> mine(static_cast<size_t>(input_size));
        PatternInput(seed, local_handle, state.frame, mine.data(), input_size);
        last_add = session->AddLocalInput(local_handle, mine.data(), input_size);
        if (last_add != RollbackResult::Ok) return false;
        return Advance();
    }

    // Simulates one frame with the session's inputs; false when it has none to give.
    bool Advance()
    {
        int32_t flags = 0;
        last_synchronize =
            session->SynchronizeInput(_inputs.data(), static_cast<int32_t>(_inputs.size()), &flags);
        if (last_synchronize != RollbackResult::Ok) return false;
        for (int32_t p = 0; p < num_players; p++) {
            const uint8_t* bytes = _inputs.data() + p * input_size;
            if ((flags & (1 << p)) != 0) {
                bool zero = true;
                for (int32_t i = 0; i < input_size; i++)
                    zero = zero && bytes[i] == 0;
                (zero ? disconnected_zero_frames : disconnected_nonzero_frames)[p]++;
            }
            for (int32_t i = 0; i < input_size; i++)
                state.values[p] = state.values[p] * 31u + bytes[i] + 1u;
        }
        state.frame++;
        session->EndFrame();
        return true;
    }

    bool SaveGameState(uint8_t** buffer, int32_t* size, int32_t** ids, int32_t* ids_bytes) override
    {
        *buffer = new uint8_t[sizeof state];
        std::memcpy(*buffer, &state, sizeof state);
        *size = sizeof state;
        *ids = nullptr;
        *ids_bytes = 0;
        return true;
    }
    bool LoadGameState(const uint8_t* buffer, int32_t size, const int32_t* ids, int32_t ids_bytes) override
    {
        std::memcpy(&state, buffer, sizeof state);
        return true;
    }
    bool LogGameState(const char* file_name, const uint8_t* buffer, int32_t size) override { return false; }
    bool CompareGameState(const uint8_t*, int32_t, const uint8_t*, int32_t) override { return true; }
    void FreeBuffer(void* buffer) override { delete[] static_cast<uint8_t*>(buffer); }
    bool AdvanceFrame() override
    {
        resimulated++;
        return Advance();
    }
    bool OnEvent(const RollbackEvent& event) override
    {
        events.push_back(event);
        if (event.code == RollbackEventCode::Running) running = true;
        if (on_event) on_event(event);
        return true;
    }
    bool IsReadyToStart() override { return true; }

    int32_t Count(RollbackEventCode code) const
    {
        int32_t count = 0;
        for (const RollbackEvent& event : events)
            count += event.code == code;
        return count;
    }

    int32_t num_players;
    int32_t input_size;
    uint32_t seed;
    RollbackSession* session = nullptr;
    int32_t local_handle = -1;
    bool running = false;
    ToyState state;
    std::vector<RollbackEvent> events;
    std::function<void(const RollbackEvent&)> on_event;
    RollbackResult last_add = RollbackResult::Ok;
    RollbackResult last_synchronize = RollbackResult::Ok;
    int32_t resimulated = 0;
    // Frames simulated while a player was flagged disconnected, by whether its input was zero.
    int32_t disconnected_zero_frames[UDP_MSG_MAX_PLAYERS] = {};
    int32_t disconnected_nonzero_frames[UDP_MSG_MAX_PLAYERS] = {};

  private:
    std::vector<uint8_t> _inputs; // every player's, side by side
};
