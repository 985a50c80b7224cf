// sequence_writer.h: the animation curve (ACRV) and sequence (SEQN) chunks of a test game,
// and the sequence record that sprites carry for their animation.
//
//   TestGame()
//       .AnimCurve({.name = "ac_fade", .channels = {{.name = "a", .points = {{0, 0}, {1, 10}}}}})
//       .Sequence({.name = "seq_walk", .length = 60,
//                  .tracks = {{.type = "RealTrack", .name = "x", .interpolation = 1,
//                              .keyframes = {{.frame = 0, .keys = {{.real = 10}}}}}}})
//
// Curves and sequences are indexed in declaration order. Texts left empty are written as
// offset 0. Track types are written after the two-character prefix "VX" that also begins
// "VXAnimCurve". A track's keyframe list starts at the next multiple of 4, as the reader
// expects; `recordPadding` puts a sequence record off that grid. The `...Word` fields write
// a count or an offset other than the real one, so a test can make records that lie.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CDataFileImage;

struct SCurvePointDef
{
    float posx = 0.0f, value = 0.0f;
    float inX = 0.0f, inY = 0.0f, outX = 0.0f, outY = 0.0f; // bezier handles, relative to the point
};

struct SCurveChannelDef
{
    std::string name{};
    int32_t type = 0; // 0 linear, 1 smooth, 2 bezier
    int32_t iterations = 16;
    std::vector<SCurvePointDef> points{};
    std::optional<int32_t> pointCountWord{};
};

// An ACRV record, or (without its name) a curve embedded in sequence data.
struct SAnimCurve
{
    std::string name{};
    std::vector<SCurveChannelDef> channels{};
    std::optional<int32_t> channelCountWord{};
    bool empty = false;                  // ACRV: the slot's offset is 0
    std::optional<uint32_t> offsetWord{}; // ACRV: written in the slot instead of the record's offset
};

// One channel record; which fields are written follows the track type (or message / moment).
struct SSequenceKey
{
    int32_t channel = 0;
    // Graphic: sprite; audio: sound; bool: the word; colour: the colour; sequence: sequence
    // index; sprite frames: image index; instance: object index.
    int32_t value = 0;
    float real = 0.0f; // real tracks' value
    int32_t emitter = -1, mode = 0; // audio
    int32_t curve = -1;             // real and colour: a curve id
    std::optional<SAnimCurve> embeddedCurve{}; // real and colour: written after the record
    std::string text{}; // string and text tracks; a moment's script name
    int32_t wrap = 0, alignment = 0, font = -1; // text tracks
    std::vector<std::string> messages{};        // message keys
    std::optional<uint32_t> textOffsetWord{};   // written instead of the text's offset
};

struct SSequenceKeyframe
{
    float frame = 0.0f;
    float length = 1.0f;
    bool stretch = false;
    bool disabled = false;
    std::vector<SSequenceKey> keys{};
    std::optional<int32_t> keyCountWord{};
};

// An owned resource of a track: an embedded curve follows only the type "VXAnimCurve".
struct SSequenceResource
{
    std::string type = "VXAnimCurve"; // empty: offset 0
    SAnimCurve curve{};
};

struct SSequenceTag
{
    int32_t kind = 1;        // 0 link, 1 invisible, 2 disable; others stand alone
    int32_t linkedTrack = 0; // kind 0: the linked track's id (tracks count from 0 in load order)
};

struct SSequenceTrack
{
    std::string type{}; // "GraphicTrack", "RealTrack" ... (the prefix is added)
    std::string name{};
    int32_t subType = 0, traits = 0;
    bool creationOnly = false;
    std::vector<SSequenceTag> tags{};
    std::vector<SSequenceResource> resources{};
    std::vector<SSequenceTrack> subTracks{};
    int32_t interpolation = 0; // real and colour tracks
    std::vector<SSequenceKeyframe> keyframes{};
    std::optional<int32_t> keyframeCountWord{}, subTrackCountWord{}, tagCountWord{}, resourceCountWord{};
    std::optional<uint32_t> typeOffsetWord{};
};

struct SSequenceBinding
{
    int32_t event = 0; // 0 event_create .. 6 event_async_system, -1 none
    std::string script{};
};

struct SSequence
{
    std::string name{};
    int32_t loopmode = 0;
    float playbackSpeed = 30.0f;
    int32_t playbackSpeedType = 0;
    float length = 60.0f;
    int32_t xorigin = 0, yorigin = 0;
    float volume = 1.0f;
    std::vector<SSequenceKeyframe> messages{}; // keys carry `messages`
    std::vector<SSequenceTrack> tracks{};
    std::vector<SSequenceBinding> bindings{};
    std::vector<SSequenceKeyframe> moments{}; // keys carry the script name in `text`
    std::optional<int32_t> trackCountWord{};
    uint32_t recordPadding = 0; // bytes before the record
    bool empty = false;          // SEQN: the slot's offset is 0
    std::optional<uint32_t> offsetWord{};
};

using SequenceStringRefFn = std::function<void(const std::string&)>;

void SequenceWriter_WriteACRV(CDataFileImage& image, const std::vector<SAnimCurve>& curves,
                              const SequenceStringRefFn& stringRef);
void SequenceWriter_WriteSEQN(CDataFileImage& image, const std::vector<SSequence>& sequences,
                              const SequenceStringRefFn& stringRef);
// One sequence record at the end of the image (a sprite's own sequence).
void SequenceWriter_WriteRecord(CDataFileImage& image, const SSequence& sequence,
                                const SequenceStringRefFn& stringRef);
// Every text the two chunks refer to, for a string table written before them.
void SequenceWriter_ForEachString(const std::vector<SAnimCurve>& curves, const std::vector<SSequence>& sequences,
                                  const SequenceStringRefFn& visit);
