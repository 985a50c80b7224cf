// timeline_writer.h: the TMLN chunk of a test game: one record per timeline (0 for an empty
// slot): its name, the moment count and the moments (step, event record offset), then each
// moment's event record, one action whose word at offset 32 is the moment's CODE entry.
//
//   TestGame().Timeline({"tl_a", {{0, "exit.i"}, {10, TestPrint("ten")}, {20}}})
//
// A moment without code has no event record (offset 0). `momentCountWord`, `eventOffset`
// and `rawCodeIndex` write other words than the moments given, so a test can make records
// that run past the file or name code that does not exist.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gamewriter/data_file_image.h"

struct STimelineMoment
{
    int32_t step = 0;
    std::string code{};                    // assembler text; empty: no event record
    std::optional<int32_t> rawCodeIndex{}; // the action names this CODE entry, unchecked
    std::optional<uint32_t> eventOffset{}; // written instead of the event record's offset
};

struct STimeline
{
    std::string name{};
    std::vector<STimelineMoment> moments{}; // written in the order given (ascending steps)
    std::optional<uint32_t> momentCountWord{};
    bool empty = false; // an empty slot (offset 0)
};

// `codes` holds, per timeline and moment, the CODE index its action names (-1: no record).
void TimelineWriter_WriteTMLN(CDataFileImage& image, const std::vector<STimeline>& timelines,
                              const std::vector<std::vector<int32_t>>& codes,
                              const std::function<void(const std::string&)>& stringRef);
