// rollback_fakes.h: what the rollback tests share. The rollback log is on for the whole
// test program (set before any test runs), so a test reads the netcode's lines from
// standard output. FakeGame is a session listener whose game state is a frame counter and
// a running mix of every input it saw; its "unsaved" variant also steps a counter that no
// saved state holds, as a game with state outside the rollback would.
#pragma once

#include "rollback/rollback_backend.h"
#include "rollback/rollback_session.h"
#include "rollback/rollback_system.h"
#include "rollback/sync.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

inline const bool kRollbackLogOn = [] {
    setenv("rollback_log", "1", 1);
    unsetenv("rollback_log_file");
    return true;
}();

// Runs `body` and answers what the rollback log (standard output) received meanwhile.
inline std::string LogOf(const std::function<void()>& body)
{
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

inline bool LogHas(const std::string& log, const std::string& line)
{
    return log.find(line) != std::string::npos;
}

// Moves the rollback clock on for as long as it lives, so that timers run out at once.
class ClockShift
{
  public:
    ClockShift() = default;
    ClockShift(const ClockShift&) = delete;
    ClockShift& operator=(const ClockShift&) = delete;
    ~ClockShift() { Rollback_SetTimeOffset(0); }
    void Advance(uint32_t ms)
    {
        _total += ms;
        Rollback_SetTimeOffset(_total);
    }

  private:
    uint32_t _total = 0;
};

class FakeGame : public SessionListener
{
  public:
    struct SState
    {
        int32_t frame;
        uint32_t input_mix; // every input byte seen, in order
    };
    struct SFrame
    {
        int32_t frame; // the frame simulated (before the step)
        std::vector<uint8_t> input;
        bool resimulated;
    };

    explicit FakeGame(int32_t input_bytes, bool step_unsaved = false)
        : m_input(static_cast<size_t>(input_bytes)), m_stepUnsaved(step_unsaved)
    {
    }

    void Attach(Backend& backend)
    {
        m_synchronize = [&backend](uint8_t* out, int32_t size) {
            int32_t flags = 0;
            backend.SynchronizeInput(out, size, &flags);
        };
        m_endFrame = [&backend] { backend.EndFrame(); };
        m_inRollback = [] { return false; };
    }
    void Attach(Sync& sync)
    {
        m_synchronize = [&sync](uint8_t* out, int32_t size) { sync.SynchronizeInputs(out, size); };
        m_endFrame = [&sync] { sync.EndFrame(); };
        m_inRollback = [&sync] { return sync.InRollback(); };
    }
    void Attach(RollbackSession& session)
    {
        m_synchronize = [&session](uint8_t* out, int32_t size) {
            int32_t flags = 0;
            session.SynchronizeInput(out, size, &flags);
        };
        m_endFrame = [&session] { session.EndFrame(); };
        m_inRollback = [] { return false; };
    }

    // One whole game frame: the inputs, the step, the end of the frame.
    void Step(bool resimulated = false)
    {
        m_synchronize(m_input.data(), static_cast<int32_t>(m_input.size()));
        frames.push_back({state.frame, m_input, resimulated || m_inRollback()});
        for (const uint8_t byte : m_input)
            state.input_mix = state.input_mix * 31 + byte + 1;
        if (m_stepUnsaved) state.input_mix += static_cast<uint32_t>(++m_unsaved);
        state.frame++;
        if (on_step) on_step();
        m_endFrame();
    }

    bool SaveGameState(uint8_t** buffer, int32_t* size, int32_t** ids, int32_t* ids_bytes) override
    {
        *buffer = new uint8_t[sizeof state];
        std::memcpy(*buffer, &state, sizeof state);
        *size = sizeof state;
        // Both kinds of buffer are byte arrays, so FreeBuffer need not tell them apart.
        *ids = reinterpret_cast<int32_t*>(new uint8_t[sizeof(int32_t)]{});
        *ids_bytes = sizeof(int32_t);
        live_buffers += 2;
        saves++;
        return true;
    }
    bool LoadGameState(const uint8_t* buffer, int32_t size, const int32_t* ids, int32_t ids_bytes) override
    {
        EXPECT_EQ(size, static_cast<int32_t>(sizeof state));
        std::memcpy(&state, buffer, sizeof state);
        loads.push_back(state.frame);
        return true;
    }
    bool LogGameState(const char* file_name, const uint8_t* buffer, int32_t size) override
    {
        calls.push_back(std::string("log ") + file_name + " " + std::to_string(size));
        return false;
    }
    bool CompareGameState(const uint8_t* first, int32_t first_size, const uint8_t* second,
                          int32_t second_size) override
    {
        calls.push_back("compare " + std::to_string(first_size) + " " + std::to_string(second_size) + " " +
                        (std::memcmp(first, second, sizeof state) != 0 ? "differ" : "same"));
        return true;
    }
    void FreeBuffer(void* buffer) override
    {
        if (on_free) on_free();
        delete[] static_cast<uint8_t*>(buffer);
        live_buffers--;
    }
    bool AdvanceFrame() override
    {
        advances++;
        Step(true);
        return true;
    }
    bool OnEvent(const RollbackEvent& event) override
    {
        events.push_back(event);
        return true;
    }
    bool IsReadyToStart() override { return true; }

    SState state{0, 0};
    std::vector<SFrame> frames;
    std::vector<int32_t> loads; // the frame of every state loaded
    std::vector<std::string> calls;
    std::vector<RollbackEvent> events;
    std::function<void()> on_step; // after the step, before the frame ends
    std::function<void()> on_free;
    int32_t advances = 0;
    int32_t saves = 0;
    int32_t live_buffers = 0;

  private:
    std::vector<uint8_t> m_input;
    bool m_stepUnsaved;
    int32_t m_unsaved = 0;
    std::function<void(uint8_t*, int32_t)> m_synchronize;
    std::function<void()> m_endFrame;
    std::function<bool()> m_inRollback;
};

inline std::ostream& operator<<(std::ostream& out, RollbackResult result)
{
    return out << static_cast<int32_t>(result);
}
