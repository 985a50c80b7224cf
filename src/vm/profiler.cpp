// profiler.cpp: the call tree, its stream to the debugger and the dump file.
#include "vm/profiler.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "extension/extension_lifecycle.h"
#include "os/os_clock.h"
#include "platform/buffer.h"
#include "platform/console.h"
#include "platform/load_save.h"
#include "runtime/command_line.h"
#include "vm/code.h"
#include "vm/debug_game_data.h"
#include "vm/function_table.h"

// Times nested calls and keeps the totals in a tree held by the one g_Profile state. BeginFrame
// turns sampling on, Push steps down to the child node for its key, and Pop adds the elapsed time
// there and steps back up. EndFrame adds the frame to the totals and, when streaming, queues its
// per-node times. WriteToDebugger sends the tree and starts a new one, while Dump merges it into a
// flat table and leaves it in place. Init must run first, because the lookups need the root node
// at index 0.
int64_t g_ProfilerLastOverhead = 0;

namespace {

// A node key holds the kind in its top four bits and the id in the low 28, so kind 6 with id 21 is
// 0x60000015.
constexpr uint32_t kIdMask = 0x0FFFFFFF;
constexpr int32_t kInitialNodes = 128;
constexpr int32_t kInitialStream = 32768;
constexpr int32_t kLineSize = 1022;
// Spaces the kinds apart in the decimal ids sent to the debugger; they stay distinct only for ids
// below this step.
constexpr int32_t kMappedKindStep = 100000;

// Indexed by the EProfileSection values, so the order is fixed. Names without an enumerator, such
// as the one at 14, must stay to keep the later ones in place.
const char* const kSectionNames[] = {
    "HandleCollision", "Collision_Instance", "Compute_BoundingBox",  "PreciseCollision",
    "HandleStep",      "HandleInstanceMovement", "PhysicsWorldUpdate", "UpdateActiveLists",
    "HandleAlarm",     "HandleMouse",        "HandleOther",          "ParticleSystem_UpdateAll",
    "DrawRoom",        "DrawTheRoom",        "GraphicsFlush",        "SpriteDraw",
    "SpriteDrawSimple", "SoundTick",         "ProcessMessages",      "Mainloop_Process",
    "RoomSpeedSync",   "DoAStep",            "RoundTrip",            "ProfileCode",
    "TickDebugger",    "Start_Frame",        "End_Frame"};

const char* const kPlatformNames[] = {"Win32",  "MacOSX",       "PSP",   "iOS",  "Android",        "Symbian",
                                      "Linux",  "WindowsPhone", "Tizen", "Windows8Native", "WiiU", "3DS",
                                      "PSVita", "BB10",         "PS4",   "XboxOne", "PS3", "Xbox360",
                                      "Windows UWP"};

// Links are indices into the node vector, not pointers, so they survive its growth; -1 ends a
// chain.
struct SNode
{
    uint32_t key;
    uint64_t calls;
    uint64_t time;
    int32_t firstChild;
    int32_t nextSibling;
    // Microseconds since the last streamed frame; EndFrame zeroes it once it is queued.
    int32_t frameTime;
};

struct SSample
{
    uint32_t kind;
    uint32_t id;
    int32_t node;
    // Clock reading less the overhead counted so far, comparable only with other readings
    // corrected the same way.
    int64_t start;
};

// Init and Free assign a fresh object, so the defaults here are also the reset values.
struct SProfilerState
{
    // Microseconds spent inside Push since the frame began; it is subtracted from the frame, step
    // and sample times.
    int64_t overhead = 0;
    std::vector<SSample> stack;
    std::vector<SNode> nodes;
    bool initialised = false;
    bool enabled = false;
    bool paused = false;
    bool inFrame = false;
    bool stream = false;
    bool dump = false;
    std::string dumpPath;
    int64_t dumpTimerStart = 0;
    std::vector<std::string> codeNames;
    bool codeNamesBuilt = false;
    int32_t interval = 0;
    int32_t frameCount = 0;
    // 0 means there is no earlier frame to measure wall time from.
    int64_t frameStart = 0;
    int64_t totalFrameTime = 0;
    int64_t totalWallTime = 0;
    int64_t stepStart = 0;
    int64_t totalStepTime = 0;
    int64_t lastStepTime = 0;
    // The node under which the next sample is looked up; 0, the root, when no sample is open.
    int32_t current = 0;
    std::vector<int32_t> streamData;
};

SProfilerState g_Profile;

// Every built-in call reads the clock twice while sampling: the cheap clock keeps that
// from costing more than the call.
int64_t Now()
{
    return OsClock_FastMicros();
}

// The root's key is 0, the same as built-in 0, so it can be told apart only by its index.
void AddRoot()
{
    g_Profile.nodes.clear();
    g_Profile.nodes.reserve(kInitialNodes);
    g_Profile.nodes.push_back({0, 0, 0, -1, -1, 0});
    g_Profile.current = 0;
}

// Walks the children of the current node and appends a missing one at the end, so siblings stay in
// order of first use. The cost grows with the number of different calls made from one place.
int32_t FindOrAddChild(uint32_t kind, uint32_t id)
{
    const uint32_t key = (kind << 28) | (id & kIdMask);
    std::vector<SNode>& nodes = g_Profile.nodes;
    int32_t last = -1;
    for (int32_t child = nodes[size_t(g_Profile.current)].firstChild; child >= 0;
         child = nodes[size_t(child)].nextSibling) {
        if (nodes[size_t(child)].key == key) return child;
        last = child;
    }
    const int32_t added = int32_t(nodes.size());
    // This may move the nodes, so the link to the new one is written through a fresh index
    // afterwards; a reference taken earlier would dangle.
    nodes.push_back({key, 0, 0, -1, -1, 0});
    if (last < 0)
        nodes[size_t(g_Profile.current)].firstChild = added;
    else
        nodes[size_t(last)].nextSibling = added;
    return added;
}

// For kind 6 and id 21 this gives 21 + 6 * 100000 = 600021.
uint32_t MappedId(uint32_t key)
{
    return (key & kIdMask) + (key >> 28) * kMappedKindStep;
}

void Line(FILE* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Line(FILE* file, const char* format, ...)
{
    char text[kLineSize + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(file, "%s\n", text);
}

// Kinds other than section and code are looked up as built-ins, and whatever has no name gets a
// placeholder, so a dump row is never left blank for an unknown id.
std::string EntryName(uint32_t key)
{
    const uint32_t kind = key >> 28;
    const uint32_t id = key & kIdMask;
    if (kind == kProfileSection) {
        const char* name = id < std::size(kSectionNames) ? kSectionNames[id] : "?";
        return std::string("[") + name + "]";
    }
    if (kind == kProfileCode) {
        if (id < g_Profile.codeNames.size() && !g_Profile.codeNames[id].empty()) return g_Profile.codeNames[id];
        return "<?>";
    }
    if (int64_t(id) < Function_Count()) {
        const char* name = Function_GetName(Function_GetRow(int32_t(id)));
        if (name != nullptr) return name;
    }
    return "<?>";
}

// Runs once per Init, at the first dump; code objects listed after that show as unknown.
void BuildCodeNames()
{
    if (g_Profile.codeNamesBuilt) return;
    g_Profile.codeNamesBuilt = true;
    for (CCode* code = Code_ListHead(); code != nullptr; code = code->m_next) {
        if (code->m_index < 0 || code->m_name == nullptr) continue;
        // Gaps between indices become empty strings, which EntryName treats as unknown.
        if (size_t(code->m_index) >= g_Profile.codeNames.size()) g_Profile.codeNames.resize(size_t(code->m_index) + 1);
        g_Profile.codeNames[size_t(code->m_index)] = code->m_name;
    }
}

} // namespace

// A dump path takes precedence: it enables sampling without the debugger and rules out streaming.
// With no path, the stream is used unless the extended protocol is asked for, and sampling waits
// for SetEnabled.
void CProfiler::Init(const char* dumpPath, int32_t intervalSeconds, bool extendedProtocol)
{
    SProfilerState& p = g_Profile;
    p = SProfilerState{};
    p.initialised = true;
    p.dump = dumpPath != nullptr;
    p.stream = dumpPath == nullptr && !extendedProtocol;
    p.interval = intervalSeconds;
    p.stack.reserve(10);
    AddRoot();
    g_ProfilerSampling = false;
    if (p.stream) p.streamData.reserve(kInitialStream);
    if (p.dump) {
        p.enabled = true;
        // A bare file name goes into the save area; a path with a slash is used as given.
        if (std::strchr(dumpPath, '/') == nullptr) {
            char mapped[1024];
            LoadSave_MapSavePath(mapped, sizeof mapped, dumpPath);
            p.dumpPath = mapped;
        } else {
            p.dumpPath = dumpPath;
        }
    }
}

void CProfiler::Free()
{
    g_Profile = SProfilerState{};
    g_ProfilerSampling = false;
}

void CProfiler::BeginFrame()
{
    SProfilerState& p = g_Profile;
    if (!p.enabled || p.paused || !p.initialised) {
        g_ProfilerSampling = false;
        // Forgetting the start keeps a paused or disabled stretch out of the wall time when
        // sampling resumes.
        p.frameStart = 0;
        return;
    }
    g_ProfilerSampling = true;
    // Published before the reset below, so the value is that of the frame just finished.
    g_ProfilerLastOverhead = p.overhead;
    p.inFrame = true;
    p.overhead = 0;
    // Drops samples left open when sampling was switched off in the middle of a frame, since their
    // scopes then skip the Pop.
    p.stack.clear();
    p.current = 0;
    const int64_t now = Now();
    // Wall time runs from one frame start to the next, so it includes waiting between frames,
    // which the frame time leaves out.
    if (p.frameStart != 0) p.totalWallTime += now - p.frameStart;
    p.frameStart = now;
}

void CProfiler::EndFrame()
{
    SProfilerState& p = g_Profile;
    // Cleared before the early return; otherwise a pause during the frame would keep
    // WriteToDebugger answering 0.
    p.inFrame = false;
    if (!g_ProfilerSampling) return;
    const int64_t now = Now();
    ++p.frameCount;
    // With a start at 1000, now 17000 and 500 of overhead, the frame took 15500 microseconds.
    const int64_t f = now - p.overhead - p.frameStart;
    p.totalFrameTime += f;
    if (p.stream) {
        std::vector<int32_t>& s = p.streamData;
        s.push_back(int32_t(f));
        s.push_back(int32_t(p.lastStepTime));
        s.push_back(int32_t(p.nodes.size()));
        // When only the root exists its entry is left out, so a node count of 1 is followed by no
        // node words.
        if (p.nodes.size() > 1) {
            for (SNode& node : p.nodes) {
                s.push_back(int32_t(MappedId(node.key)));
                s.push_back(node.frameTime);
                node.frameTime = 0;
                // Sibling in the high half and child in the low half, with -1 becoming 0xFFFF:
                // sibling 5 without a child gives 0x0005FFFF.
                s.push_back(int32_t((uint32_t(node.nextSibling) << 16) | (uint32_t(node.firstChild) & 0xFFFF)));
            }
        }
    }
    if (p.dump && p.interval > 0) {
        // The first sampled frame starts the timer, so the first dump comes after a full interval.
        if (p.dumpTimerStart == 0) p.dumpTimerStart = now;
        if (now - p.dumpTimerStart > int64_t(p.interval) * 1000000) {
            Dump();
            // Reads the clock again so that the time spent writing the file does not count toward
            // the next interval.
            p.dumpTimerStart = Now();
        }
    }
}

void CProfiler::BeginStep()
{
    // Taking the overhead off here leaves only the step's own share to remove in EndStep. Start at
    // 5000 with overhead 200 stores 4800; end at 9000 with overhead 700 gives 9000 - (700 + 4800)
    // = 3500.
    g_Profile.stepStart = Now() - g_Profile.overhead;
    g_Profile.lastStepTime = 0;
    Push(kProfileSection, kProfileSectionDoAStep);
}

void CProfiler::EndStep()
{
    // Takes the top sample, so whatever was pushed during the step must have been popped by now.
    Pop();
    const int64_t e = Now() - (g_Profile.overhead + g_Profile.stepStart);
    g_Profile.totalStepTime += e;
    g_Profile.lastStepTime = e;
}

// Does not look at g_ProfilerSampling; CProfilerScope does that before calling.
void CProfiler::Push(uint32_t kind, uint32_t id)
{
    SProfilerState& p = g_Profile;
    const int64_t t0 = Now();
    const int32_t node = FindOrAddChild(kind, id);
    p.current = node;
    p.stack.push_back({kind, id, node, 0});
    const int64_t t1 = Now();
    // Uses the overhead from before this call, whose own cost is added next and so drops out in
    // Pop. With t0 1000, overhead 40 and t1 1003, start is 960 and overhead 43; a Pop at 1103
    // yields 1103 - 43 - 960 = 100.
    p.stack.back().start = t0 - p.overhead;
    p.overhead += t1 - t0;
}

void CProfiler::Pop()
{
    SProfilerState& p = g_Profile;
    // A reset or a new frame may have emptied the stack while a scope was still open.
    if (p.stack.empty()) return;
    const SSample sample = p.stack.back();
    p.stack.pop_back();
    const int64_t d = Now() - p.overhead - sample.start;
    SNode& node = p.nodes[size_t(sample.node)];
    ++node.calls;
    // The total is unsigned, so a negative difference would wrap to a huge time.
    node.time += uint64_t(std::max<int64_t>(d, 0));
    node.frameTime += int32_t(d);
    // Nodes have no parent link; the way back up comes from the stack.
    p.current = p.stack.empty() ? 0 : p.stack.back().node;
}

// Switching off acts at once, while switching on waits for the next BeginFrame, so sampling begins
// on a frame boundary. SetPaused behaves the same way.
void CProfiler::SetEnabled(bool enabled)
{
    // A requested dump keeps wanting samples whatever the debugger asks.
    g_Profile.enabled = enabled || g_Profile.dump;
    if (!g_Profile.enabled) g_ProfilerSampling = false;
}

void CProfiler::SetPaused(bool paused)
{
    g_Profile.paused = paused;
    if (paused) g_ProfilerSampling = false;
}

void CProfiler::WriteToDebugger(IBuffer* reply)
{
    SProfilerState& p = g_Profile;
    // During a frame, the reset at the end would discard nodes that open samples still refer to.
    // The 0 stands in the frame count's place and ends the profiler's part of the reply.
    if (p.inFrame || p.frameCount < 1) {
        DebugOut_U32(reply, 0);
        return;
    }
    DebugOut_U32(reply, uint32_t(p.frameCount));
    DebugOut_F32(reply, float(p.totalFrameTime) / 1000.0f);
    DebugOut_F32(reply, float(p.totalStepTime) / 1000.0f);
    DebugOut_F32(reply, float(p.totalWallTime) / 1000.0f);
    DebugOut_U32(reply, uint32_t(p.nodes.size()));
    if (p.nodes.size() > 1) {
        for (const SNode& node : p.nodes) {
            DebugOut_U32(reply, MappedId(node.key));
            DebugOut_U32(reply, uint32_t(node.calls));
            DebugOut_U32(reply, uint32_t(node.time));
            DebugOut_U32(reply, uint32_t(node.firstChild));
            DebugOut_U32(reply, uint32_t(node.nextSibling));
        }
    }
    if (p.stream) {
        DebugOut_U32(reply, 1);
        DebugOut_U32(reply, uint32_t(p.streamData.size()));
        for (int32_t value : p.streamData)
            DebugOut_U32(reply, uint32_t(value));
        p.streamData.clear();
    } else {
        DebugOut_U32(reply, 0);
    }
    // Each full reply therefore covers only the frames since the one before.
    ResetTree();
}

// Leaves the settings, the code names and the frame start alone, so wall time continues across a
// reset. Node indices held from before are no longer valid.
void CProfiler::ResetTree()
{
    SProfilerState& p = g_Profile;
    p.frameCount = 0;
    p.totalFrameTime = 0;
    p.totalStepTime = 0;
    p.totalWallTime = 0;
    p.stack.clear();
    AddRoot();
}

// Records a duration measured by the caller under the current node, without opening a sample, so
// nothing can nest below it.
void CProfiler::AddSample(uint32_t kind, uint32_t id, int64_t micros)
{
    if (!g_ProfilerSampling) return;
    SNode& node = g_Profile.nodes[size_t(FindOrAddChild(kind, id))];
    ++node.calls;
    node.time += uint64_t(std::max<int64_t>(micros, 0));
    node.frameTime += int32_t(micros);
}

void CProfiler::DumpIfRequested()
{
    if (g_Profile.initialised && g_Profile.dump && !g_Profile.dumpPath.empty()) Dump();
}

// Opens the file for overwriting and resets nothing, so a later dump replaces this one and
// includes its samples unless the tree was reset in between.
void CProfiler::Dump()
{
    SProfilerState& p = g_Profile;
    g_DebugConsole->Output("Dumping profile data to %s\n", p.dumpPath.c_str());
    FILE* file = LoadSave_OpenFileUTF8(p.dumpPath.c_str(), "w");
    if (file == nullptr) {
        g_DebugConsole->Output("...FAILED to open file\n");
        return;
    }
    BuildCodeNames();
    struct SEntry
    {
        uint32_t key;
        uint64_t calls;
        uint64_t time;
    };
    std::vector<SEntry> entries;
    // Starts past the root, whose key would otherwise merge with built-in 0.
    for (size_t i = 1; i < p.nodes.size(); ++i) {
        const SNode& node = p.nodes[i];
        // The same call reached from different parents becomes one row: 3 calls in one place and 2
        // in another show as 5. A node's time includes its children's, so rows overlap and do not
        // add up to the frame total.
        auto found = std::find_if(entries.begin(), entries.end(), [&](const SEntry& e) { return e.key == node.key; });
        if (found == entries.end()) {
            entries.push_back({node.key, node.calls, node.time});
        } else {
            found->calls += node.calls;
            found->time += node.time;
        }
    }
    // Stable, so rows with equal times keep the order in which they were first met in the tree.
    std::stable_sort(entries.begin(), entries.end(), [](const SEntry& a, const SEntry& b) { return a.time > b.time; });
    const int32_t type = OS_GetType();
    const char* platform = type >= 0 && size_t(type) < std::size(kPlatformNames) ? kPlatformNames[type] : "?";
    const double frames = double(p.frameCount);
    Line(file, "%s (%s)\n", g_CommandLine.gameFile.c_str(), platform);
    Line(file, "%-30s %d", "Frame Count:", p.frameCount);
    Line(file, "%-30s %d", "Frame total ms:", int(p.totalFrameTime / 1000));
    Line(file, "%-30s %.2f", "Average frame time(ms):", double(p.totalFrameTime) / 1000.0 / frames);
    Line(file, "%-30s %.2f", "Average step time(ms):", double(p.totalStepTime) / 1000.0 / frames);
    Line(file, "%s", "");
    Line(file, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
    // For 6000 microseconds over 12 calls in 3 frames the row reads 2.000 ms per frame, 0.500 ms
    // per call and 4.000 calls per frame.
    for (const SEntry& e : entries)
        Line(file, "%-50s %-12.3f %-12.3f %.3f", EntryName(e.key).c_str(), double(e.time) / frames * 0.001,
             double(e.time) / double(e.calls) * 0.001, double(e.calls) / frames);
    std::fclose(file);
}
