// sequence_writer.cpp: see sequence_writer.h.
#include "gamewriter/sequence_writer.h"

#include "gamewriter/data_file_image.h"

namespace {

// Writes animation curves and sequences as nested, variable-length records, and can also list the
// strings those records use. WriteSlots lays out a chunk's slot table and calls CurveRecord or
// SequenceRecord per record; a sequence goes down through Track, Keyframe and Key, and curves may
// be embedded on the way. Optional override words in the input replace a computed count or string
// reference, so a record can disagree with its own contents. The Visit functions walk the same
// structures and must be extended whenever the writer gains a string.
constexpr char kTypePrefix[] = "VX";

class CSequenceWriter
{
  public:
    CSequenceWriter(CDataFileImage& image, const SequenceStringRefFn& stringRef) : m_image(image), m_stringRef(stringRef)
    {
    }

    void CurveRecord(const SAnimCurve& curve, bool named);
    void SequenceRecord(const SSequence& s);

  private:
    void Text(const std::string& text, const std::optional<uint32_t>& word = std::nullopt);
    void Count(size_t count, const std::optional<int32_t>& word);
    void Keyframe(const SSequenceKeyframe& k, const std::string& type);
    void Key(const SSequenceKey& key, const std::string& type);
    void CurveReference(const SSequenceKey& key);
    void Track(const SSequenceTrack& t);

    // Held by reference, like m_stringRef, so both must stay alive while the writer is in use.
    CDataFileImage& m_image;
    const SequenceStringRefFn& m_stringRef;
};

// An override word wins over the text, even an empty one, and m_stringRef is then not called.
// Without it, an empty text is written as 0.
void CSequenceWriter::Text(const std::string& text, const std::optional<uint32_t>& word)
{
    if (word)
        m_image.U32(*word);
    else if (text.empty())
        m_image.U32(0);
    else
        m_stringRef(text);
}

// The override changes only the number written. With two keys and an override of 1000 the file
// says 1000, yet the caller's loop still writes two.
void CSequenceWriter::Count(size_t count, const std::optional<int32_t>& word)
{
    m_image.I32(word.value_or(static_cast<int32_t>(count)));
}

// The name is written only for entries of the ACRV table. Curves inside a track resource or a key
// start directly at the next word.
void CSequenceWriter::CurveRecord(const SAnimCurve& curve, bool named)
{
    if (named) Text(curve.name);
    m_image.I32(0); // not read
    Count(curve.channels.size(), curve.channelCountWord);
    for (const SCurveChannelDef& c : curve.channels) {
        Text(c.name);
        m_image.I32(c.type);
        m_image.I32(c.iterations);
        Count(c.points.size(), c.pointCountWord);
        for (const SCurvePointDef& p : c.points)
            for (float f : {p.posx, p.value, p.inX, p.inY, p.outX, p.outY})
                m_image.F32(f);
    }
}

// The flag tells a reader whether a curve record follows inline. The curve index is written in
// both cases, so the fixed part keeps its length.
void CSequenceWriter::CurveReference(const SSequenceKey& key)
{
    m_image.I32(key.embeddedCurve ? 1 : 0);
    m_image.I32(key.curve);
    if (key.embeddedCurve) CurveRecord(*key.embeddedCurve, false);
}

// `type`: the track type, or "message" / "moment" for a sequence's own event keyframes.
void CSequenceWriter::Key(const SSequenceKey& key, const std::string& type)
{
    m_image.I32(key.channel);
    // The type string selects the layout and is not stored with the key, so a reader has to take
    // it from the enclosing track or list. Track types are compared without the prefix.
    if (type == "message") {
        m_image.I32(static_cast<int32_t>(key.messages.size()));
        for (const std::string& m : key.messages)
            Text(m);
    } else if (type == "moment") {
        // The word is a count of 0 or 1. An override alone is enough to make it 1, so an empty
        // text with an override still produces an entry; with neither, the key ends after the 0.
        m_image.I32(key.text.empty() && !key.textOffsetWord ? 0 : 1);
        if (!key.text.empty() || key.textOffsetWord) Text(key.text, key.textOffsetWord);
    } else if (type == "AudioTrack") {
        m_image.I32(key.value);
        m_image.I32(key.emitter);
        m_image.I32(key.mode);
    } else if (type == "RealTrack") {
        m_image.F32(key.real);
        CurveReference(key);
    } else if (type == "ColourTrack") {
        m_image.I32(key.value);
        CurveReference(key);
    } else if (type == "StringTrack") {
        Text(key.text, key.textOffsetWord);
    } else if (type == "TextTrack") {
        Text(key.text, key.textOffsetWord);
        m_image.I32(key.wrap);
        m_image.I32(key.alignment);
        m_image.I32(key.font);
    } else {
        // Any type not named above has a single integer as its value.
        m_image.I32(key.value);
    }
}

void CSequenceWriter::Keyframe(const SSequenceKeyframe& k, const std::string& type)
{
    m_image.F32(k.frame);
    m_image.F32(k.length);
    m_image.I32(k.stretch ? 1 : 0);
    m_image.I32(k.disabled ? 1 : 0);
    Count(k.keys.size(), k.keyCountWord);
    for (const SSequenceKey& key : k.keys)
        Key(key, type);
}

// Expects the type without the prefix. For these four types Track stops after the sub-tracks and
// writes no keyframe count at all, not even a 0.
bool HasKeyframes(const std::string& type)
{
    return type != "ClipMaskTrack" && type != "ClipMask_Mask" && type != "ClipMask_Subject" && type != "GroupTrack";
}

void CSequenceWriter::Track(const SSequenceTrack& t)
{
    Text(kTypePrefix + t.type, t.typeOffsetWord);
    Text(t.name);
    m_image.I32(t.subType);
    m_image.I32(t.traits);
    m_image.I32(t.creationOnly ? 1 : 0);
    // The three counts stand together ahead of the three lists, so they cannot be moved next to
    // their loops.
    Count(t.tags.size(), t.tagCountWord);
    Count(t.resources.size(), t.resourceCountWord);
    Count(t.subTracks.size(), t.subTrackCountWord);
    for (const SSequenceTag& tag : t.tags) {
        m_image.I32(tag.kind);
        // A tag of any other kind consists of its kind word alone.
        if (tag.kind == 0) m_image.I32(tag.linkedTrack);
    }
    for (const SSequenceResource& r : t.resources) {
        Text(r.type);
        // Resource types are given in full, prefix included, unlike t.type. Other resources
        // consist of their type string only.
        if (r.type == "VXAnimCurve") CurveRecord(r.curve, false);
    }
    // Children are written whole, with their own keyframes, before the keyframes of this track.
    for (const SSequenceTrack& child : t.subTracks)
        Track(child);
    if (!HasKeyframes(t.type)) return;
    // Needed when the record itself starts off the 4-byte grid: the keyframe data is brought back
    // onto it.
    m_image.Align4();
    if (t.type == "RealTrack" || t.type == "ColourTrack") m_image.I32(t.interpolation);
    Count(t.keyframes.size(), t.keyframeCountWord);
    for (const SSequenceKeyframe& k : t.keyframes)
        Keyframe(k, t.type);
}

void CSequenceWriter::SequenceRecord(const SSequence& s)
{
    Text(s.name);
    m_image.I32(s.loopmode);
    m_image.F32(s.playbackSpeed);
    m_image.I32(s.playbackSpeedType);
    m_image.F32(s.length);
    m_image.I32(s.xorigin);
    m_image.I32(s.yorigin);
    m_image.F32(s.volume);
    // Messages and moments use the plain size, with no override, and share the Keyframe layout
    // with tracks.
    m_image.I32(static_cast<int32_t>(s.messages.size()));
    for (const SSequenceKeyframe& k : s.messages)
        Keyframe(k, "message");
    Count(s.tracks.size(), s.trackCountWord);
    for (const SSequenceTrack& t : s.tracks)
        Track(t);
    m_image.I32(static_cast<int32_t>(s.bindings.size()));
    for (const SSequenceBinding& b : s.bindings) {
        m_image.I32(b.event);
        Text(b.script);
    }
    m_image.I32(static_cast<int32_t>(s.moments.size()));
    for (const SSequenceKeyframe& k : s.moments)
        Keyframe(k, "moment");
}

// A slot table whose records may be empty, placed at an offset of the test's choosing or
// started off the 4-byte grid.
template <class T, class Write>
void WriteSlots(CDataFileImage& image, const std::vector<T>& records, uint32_t (*padding)(const T&), Write write)
{
    image.U32(1); // not read
    image.U32(static_cast<uint32_t>(records.size()));
    const std::vector<CDataFileImage::Label> labels = image.NewLabels(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        // An override takes precedence over the empty flag. A record that has one and is not empty
        // is still written below, but its slot does not refer to it.
        if (records[i].offsetWord)
            image.U32(*records[i].offsetWord);
        else if (records[i].empty)
            image.U32(0);
        else
            image.RefTo(labels[i]);
    }
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].empty) continue;
        // The padding goes before the Bind, so the slot's offset leads to the record and not to
        // the filler. The Align4 after each record keeps one record's padding from shifting the
        // next.
        image.Zero(padding(records[i]));
        image.Bind(labels[i]);
        write(records[i]);
        image.Align4();
    }
}

void VisitCurve(const SAnimCurve& curve, const SequenceStringRefFn& visit)
{
    visit(curve.name);
    for (const SCurveChannelDef& c : curve.channels)
        visit(c.name);
}

// Visits the text, messages and embedded curve of each key whatever the track type, so it may
// report strings that Key does not write for that type.
void VisitKeyframes(const std::vector<SSequenceKeyframe>& keyframes, const SequenceStringRefFn& visit)
{
    for (const SSequenceKeyframe& k : keyframes) {
        for (const SSequenceKey& key : k.keys) {
            visit(key.text);
            for (const std::string& m : key.messages)
                visit(m);
            if (key.embeddedCurve) VisitCurve(*key.embeddedCurve, visit);
        }
    }
}

void VisitTrack(const SSequenceTrack& t, const SequenceStringRefFn& visit)
{
    // Must build the same string as Track does, prefix included, or the text visited would differ
    // from the one written.
    visit(kTypePrefix + t.type);
    visit(t.name);
    for (const SSequenceResource& r : t.resources) {
        visit(r.type);
        // Runs for each resource, although Track writes the curve only for "VXAnimCurve".
        VisitCurve(r.curve, visit);
    }
    for (const SSequenceTrack& child : t.subTracks)
        VisitTrack(child, visit);
    VisitKeyframes(t.keyframes, visit);
}

} // namespace

void SequenceWriter_WriteACRV(CDataFileImage& image, const std::vector<SAnimCurve>& curves,
                              const SequenceStringRefFn& stringRef)
{
    const uint32_t chunk = image.BeginChunk("ACRV");
    CSequenceWriter writer(image, stringRef);
    // The unary plus turns the lambda into a plain function pointer; without it the compiler could
    // not deduce T from the padding parameter. Curves use no padding.
    WriteSlots(
        image, curves, +[](const SAnimCurve&) { return 0u; },
        [&](const SAnimCurve& curve) { writer.CurveRecord(curve, true); });
    image.EndChunk(chunk);
}

void SequenceWriter_WriteSEQN(CDataFileImage& image, const std::vector<SSequence>& sequences,
                              const SequenceStringRefFn& stringRef)
{
    const uint32_t chunk = image.BeginChunk("SEQN");
    CSequenceWriter writer(image, stringRef);
    // recordPadding can move a sequence off the 4-byte grid: a value of 2 puts two zero bytes
    // before it.
    WriteSlots(
        image, sequences, +[](const SSequence& s) { return s.recordPadding; },
        [&](const SSequence& s) { writer.SequenceRecord(s); });
    image.EndChunk(chunk);
}

// Writes a bare record at the current end of the image, without chunk or slot table, so empty,
// offsetWord and recordPadding have no effect here.
void SequenceWriter_WriteRecord(CDataFileImage& image, const SSequence& sequence, const SequenceStringRefFn& stringRef)
{
    CSequenceWriter(image, stringRef).SequenceRecord(sequence);
}

void SequenceWriter_ForEachString(const std::vector<SAnimCurve>& curves, const std::vector<SSequence>& sequences,
                                  const SequenceStringRefFn& visit)
{
    // Empty texts are filtered out because Text writes them as 0 and needs no string for them.
    // Repeated texts are passed on each time, so visit has to cope with duplicates.
    const SequenceStringRefFn nonEmpty = [&](const std::string& text) {
        if (!text.empty()) visit(text);
    };
    for (const SAnimCurve& curve : curves)
        VisitCurve(curve, nonEmpty);
    for (const SSequence& s : sequences) {
        nonEmpty(s.name);
        VisitKeyframes(s.messages, nonEmpty);
        for (const SSequenceTrack& t : s.tracks)
            VisitTrack(t, nonEmpty);
        for (const SSequenceBinding& b : s.bindings)
            nonEmpty(b.script);
        VisitKeyframes(s.moments, nonEmpty);
    }
}
