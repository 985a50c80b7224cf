// sound_server.h: a private PulseAudio server with one null sink, for tests that check what
// the player really sends to a sound server. The server lives in a runtime folder of its
// own (no desktop session is touched); its sink's monitor is recorded with parec as 16-bit
// mono at a fixed rate, and the recording is cut into bursts of sound for the checks.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

constexpr int kRecordRate = 48000;

// One stretch of the recording that is louder than silence.
struct SBurst
{
    double start = 0;   // seconds into the recording
    double seconds = 0; // length
    double hz = 0;      // from its rising zero crossings
    double rms = 0;     // level, 0 .. 32767
};

class CSoundServer
{
  public:
    // False (with the reason in `error`) when no server could be started.
    bool Start(std::string* error)
    {
        char pattern[] = "/tmp/lumeno_pulse_XXXXXX";
        if (mkdtemp(pattern) == nullptr) return Fail(error, "no runtime folder");
        m_dir = pattern;
        const std::string command = Env() + "pulseaudio --daemonize=yes --exit-idle-time=-1 -n --use-pid-file=no " +
                                    "--load='module-null-sink sink_name=lumeno_test rate=48000' " +
                                    "--load=module-native-protocol-unix >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return Fail(error, "pulseaudio did not start");
        for (int i = 0; i < 100; ++i) {
            if (std::system((Env() + "pactl info >/dev/null 2>&1").c_str()) == 0) return true;
            usleep(50000);
        }
        return Fail(error, "pulseaudio does not answer");
    }

    ~CSoundServer()
    {
        StopRecording();
        if (m_dir.empty()) return;
        std::system((Env() + "pactl exit >/dev/null 2>&1").c_str());
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    // Shell text that points a command at this server.
    std::string Env() const
    {
        return "XDG_RUNTIME_DIR='" + m_dir.string() + "' PULSE_SERVER='unix:" + (m_dir / "pulse" / "native").string() +
               "' DBUS_SESSION_BUS_ADDRESS=disabled: ";
    }

    // Starts recording the sink's monitor into the server's folder, and returns once the
    // recording runs.
    void StartRecording()
    {
        m_recording = (m_dir / "monitor.raw").string();
        std::error_code ignored;
        std::filesystem::remove(m_recording, ignored);
        m_recorder = fork();
        if (m_recorder == 0) {
            const std::string command = Env() + "exec parec --device=lumeno_test.monitor --raw --format=s16le --latency-msec=20 " +
                                        "--rate=" + std::to_string(kRecordRate) + " --channels=1 > '" +
                                        m_recording + "'";
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // The monitor's stream takes a while to start: the player starts once it delivers.
        for (int i = 0; i < 200; ++i) {
            std::error_code ignored;
            if (std::filesystem::file_size(m_recording, ignored) > 0 && !ignored) return;
            usleep(25000);
        }
    }

    void StopRecording()
    {
        if (m_recorder <= 0) return;
        kill(m_recorder, SIGINT);
        waitpid(m_recorder, nullptr, 0);
        m_recorder = 0;
    }

    std::vector<int16_t> Samples() const
    {
        std::ifstream in(m_recording, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<int16_t> samples(bytes.size() / 2);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t(uint8_t(bytes[2 * i]) | uint16_t(uint8_t(bytes[2 * i + 1])) << 8);
        return samples;
    }

  private:
    static bool Fail(std::string* error, const char* why)
    {
        *error = why;
        return false;
    }

    std::filesystem::path m_dir;
    std::string m_recording;
    pid_t m_recorder = 0;
};

// The recording cut into bursts: 10 ms windows louder than `floor` (RMS), joined while
// they follow each other.
inline std::vector<SBurst> Sound_Bursts(const std::vector<int16_t>& samples, double floor = 150)
{
    constexpr size_t kWindow = kRecordRate / 100;
    std::vector<SBurst> bursts;
    size_t first = 0;
    bool inBurst = false;
    auto close = [&](size_t end) {
        SBurst b;
        b.start = double(first) / kRecordRate;
        b.seconds = double(end - first) / kRecordRate;
        double sum = 0;
        size_t firstRise = 0, lastRise = 0;
        int rises = 0;
        for (size_t i = first; i < end; ++i) {
            sum += double(samples[i]) * samples[i];
            if (i > first && samples[i - 1] < 0 && samples[i] >= 0) {
                if (rises++ == 0) firstRise = i;
                lastRise = i;
            }
        }
        b.rms = std::sqrt(sum / double(end - first));
        // Whole periods between the first and the last rising crossing.
        b.hz = rises > 1 ? (rises - 1) * double(kRecordRate) / double(lastRise - firstRise) : 0;
        bursts.push_back(b);
    };
    for (size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
        double sum = 0;
        for (size_t i = at; i < at + kWindow; ++i)
            sum += double(samples[i]) * samples[i];
        const bool loud = std::sqrt(sum / kWindow) > floor;
        if (loud && !inBurst) first = at;
        if (!loud && inBurst) close(at);
        inBurst = loud;
    }
    if (inBurst) close(samples.size() / kWindow * kWindow);
    return bursts;
}
