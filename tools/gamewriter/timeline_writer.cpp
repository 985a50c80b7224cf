// timeline_writer.cpp: see timeline_writer.h.
#include "gamewriter/timeline_writer.h"

// Fills the chunk with one record per used slot, each laid down in two passes. The first writes
// the moment table, where a moment with code refers to a label that has no position yet. The
// second binds those labels as it writes the event records behind the table.
void TimelineWriter_WriteTMLN(CDataFileImage& image, const std::vector<STimeline>& timelines,
                              const std::vector<std::vector<int32_t>>& codes,
                              const std::function<void(const std::string&)>& stringRef)
{
    const uint32_t chunk = image.BeginChunk("TMLN");
    image.SlotTable(
        timelines, [](const STimeline& t) { return t.empty; },
        [&](const STimeline& t) {
            // The position in `codes` comes from the element's address, so `t` must be an element
            // of `timelines` itself, not a copy.
            const std::vector<int32_t>& code = codes[static_cast<size_t>(&t - timelines.data())];
            stringRef(t.name);
            image.U32(t.momentCountWord.value_or(static_cast<uint32_t>(t.moments.size())));
            const std::vector<CDataFileImage::Label> records = image.NewLabels(t.moments.size());
            for (size_t m = 0; m < t.moments.size(); ++m) {
                image.I32(t.moments[m].step);
                if (t.moments[m].eventOffset)
                    image.U32(*t.moments[m].eventOffset);
                else if (code[m] < 0)
                    image.U32(0);
                else
                    image.RefTo(records[m]);
            }
            for (size_t m = 0; m < t.moments.size(); ++m) {
                // Skips the same moments as the loop above, whose labels nothing refers to.
                if (t.moments[m].eventOffset || code[m] < 0) continue;
                image.Bind(records[m]);
                image.U32(1);
                const CDataFileImage::Label action = image.NewLabel();
                image.RefTo(action);
                image.Bind(action);
                image.Zero(32);
                image.I32(code[m]);
            }
        });
    image.EndChunk(chunk);
}
