// vertex_format.cpp: the format table, format construction and the vertex_format_*
// built-ins. A format is built element by element between vertex_format_begin and
// vertex_format_end; only then does it get its id and enter the table.
#include "gfx/vertex_format.h"

#include "gfx/vertex_builder.h"
#include "platform/hash.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"

#include <memory>

namespace {

// Game scripts declare vertex formats here, one element at a time, and drawing code can then look
// them up by id. One process-wide table keeps the finished formats plus the single one under
// construction: begin creates it, the add functions append to it through AddFixed, and end numbers
// it, inserts it and builds its layout data. Only then can VertexFormat_Find return it. The table
// holds bare pointers, so removing an entry and deleting the format are separate steps, and a
// cached last hit has to be cleared with them.
struct SFormatTable
{
    CHash<VertexFormat> table{128};
    VertexFormat* lastHit = nullptr;
    int32_t counter = 0;
    std::unique_ptr<VertexFormat> building; // null when no format is being built
    int32_t nextBit = 0;                    // 0 when none is being built or it is full
};

// Never destroyed: the table's nodes come from the memory manager, which may be gone by
// the time static destructors run.
SFormatTable& F()
{
    static SFormatTable* f = new SFormatTable;
    return *f;
}

// The two four-byte types differ here: colour is read as normalised 0..1 values, while
// kVertexTypeUByte4 has a format of its own. kVertexTypeFloat4 has no case and lands in the
// default, as would an unknown type.
EOsGpuFormat DeviceFormat(int type)
{
    switch (type) {
    case kVertexTypeFloat1:
        return EOsGpuFormat::Float1;
    case kVertexTypeFloat2:
        return EOsGpuFormat::Float2;
    case kVertexTypeFloat3:
        return EOsGpuFormat::Float3;
    case kVertexTypeColour:
        return EOsGpuFormat::UNorm8x4;
    case kVertexTypeUByte4:
        return EOsGpuFormat::UByte4;
    default:
        return EOsGpuFormat::Float4;
    }
}

// The fixed adders; `name` is the one their messages use.
void AddFixed(const char* name, int type, int usage)
{
    SFormatTable& f = F();
    if (f.building == nullptr) {
        KVError("%s(): haven't started a new format.", name);
        return;
    }
    // The bit doubles with each element: 1, 2, 4 and so on. The 32nd element takes the top bit and
    // the next shift leaves 0, in step with kVertexFormatMaxElements, so a 33rd add is reported
    // here instead of being dropped silently by VertexFormat_AddElement.
    if (f.nextBit == 0) {
        KVError("%s(): Too many elements", name);
        return;
    }
    VertexFormat_AddElement(f.building.get(), type, usage, f.nextBit);
    f.nextBit <<= 1;
}

void F_VertexFormatBegin(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    // The result stays -1 on success too: the id only exists once vertex_format_end has run.
    RValue_SetReal(&result, -1.0);
    if (argc != 0) {
        KVError("vertex_format_begin(): Illegal argument count");
        return;
    }
    SFormatTable& f = F();
    // A second begin leaves the format under construction as it is, with the elements added so
    // far.
    if (f.building != nullptr) {
        KVError("vertex_format_begin(): Can't start a new format, still creating another one.");
        return;
    }
    // make_unique value-initialises the format, so the element count, byte size and masks start at
    // zero; VertexFormat_AddElement only adds to them.
    f.building = std::make_unique<VertexFormat>();
    f.nextBit = 1;
}

void F_VertexFormatEnd(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SFormatTable& f = F();
    if (f.building == nullptr) {
        KVError("vertex_format_end(): Can't end format, you haven't started one yet.");
        return;
    }
    // release() hands ownership to the table's raw pointer and leaves building null, which lets
    // the next begin through.
    VertexFormat* format = f.building.release();
    format->m_id = f.counter++ | int32_t(kVertexFormatIdBit);
    f.table.Insert(format->m_id, format);
    VertexFormat_BuildLayoutData(format);
    f.nextBit = 0;
    RValue_SetReal(&result, double(format->m_id));
}

void F_VertexFormatAddPosition(RValue&, CInstance*, CInstance*, int, RValue*)
{
    AddFixed("vertex_format_add_position", kVertexTypeFloat2, kVertexUsagePosition);
}

void F_VertexFormatAddPosition3d(RValue&, CInstance*, CInstance*, int, RValue*)
{
    AddFixed("vertex_format_add_position_3d", kVertexTypeFloat3, kVertexUsagePosition);
}

void F_VertexFormatAddColour(RValue&, CInstance*, CInstance*, int, RValue*)
{
    AddFixed("vertex_format_add_colour", kVertexTypeColour, kVertexUsageColour);
}

void F_VertexFormatAddNormal(RValue&, CInstance*, CInstance*, int, RValue*)
{
    AddFixed("vertex_format_add_normal", kVertexTypeFloat3, kVertexUsageNormal);
}

void F_VertexFormatAddTextcoord(RValue&, CInstance*, CInstance*, int, RValue*)
{
    AddFixed("vertex_format_add_textcoord", kVertexTypeFloat2, kVertexUsageTexCoord);
}

// Type and usage come from the script, so both are range-checked before they reach the size table
// and the usage shift. AddFixed still checks that a format is started and has room.
void F_VertexFormatAddCustom(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int type = KVGetInt32(args, 0), usage = KVGetInt32(args, 1);
    if (type < kVertexTypeFloat1 || type > kVertexTypeUByte4) {
        KVError("vertex_format_add_custom(): illegal types");
        return;
    }
    if (usage < kVertexUsagePosition || usage > kVertexUsageSample) {
        KVError("vertex_format_add_custom(): illegal usage");
        return;
    }
    // Blend weights and indices travel as texture coordinates.
    AddFixed("vertex_format_add_custom", type,
             usage == kVertexUsageBlendWeight || usage == kVertexUsageBlendIndices ? kVertexUsageTexCoord
                                                                                   : usage);
}

void F_VertexFormatDelete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = KVGetInt32(args, 0);
    // The open batch may hold vertices in this format, so it is submitted while the format can
    // still be found.
    VertexBuilder_Flush();
    SFormatTable& f = F();
    VertexFormat* format = f.table.Find(id);
    if (format == nullptr) return;
    // Otherwise the next VertexFormat_Find would read m_id through a dangling pointer.
    if (f.lastHit == format) f.lastHit = nullptr;
    f.table.Delete(id);
    delete format;
}

} // namespace

const VertexFormat* VertexFormat_Find(uint32_t id)
{
    SFormatTable& f = F();
    if (f.lastHit != nullptr && uint32_t(f.lastHit->m_id) == id) return f.lastHit;
    // A miss stores null, which merely turns the shortcut off: the next call asks the table again.
    f.lastHit = f.table.Find(int32_t(id));
    return f.lastHit;
}

int VertexFormat_TypeSize(int type)
{
    static const int kSizes[7] = {0, 4, 8, 12, 16, 4, 4};
    return type >= 1 && type <= 6 ? kSizes[type] : 0;
}

// Appends at the current end of the vertex. Position 3d, colour and texcoord get offsets 0, 12 and
// 16 and bits 1, 2 and 4, which gives 24 bytes, a full mask of 7 and a usage mask of 2 + 4 + 16 =
// 22.
void VertexFormat_AddElement(VertexFormat* format, int type, int usage, int bit)
{
    if (format->m_elementCount >= kVertexFormatMaxElements) return;
    VertexFormatElement& e = format->m_elements[format->m_elementCount++];
    e.offset = format->m_byteSize;
    e.type = type;
    e.usage = usage;
    e.bit = bit;
    format->m_fullMask |= uint32_t(bit);
    format->m_byteSize = e.offset + VertexFormat_TypeSize(type);
    format->m_usageMask |= 1u << usage;
}

void VertexFormat_BuildLayoutData(VertexFormat* format)
{
    for (int i = 0; i < format->m_elementCount; i++) {
        const VertexFormatElement& e = format->m_elements[i];
        int index = 0;
        // Counting the earlier elements of equal usage numbers them from 0. A texcoord followed by
        // custom blend weights, stored as a texcoord too, gives indices 0 and 1.
        for (int j = 0; j < i; j++)
            index += format->m_elements[j].usage == e.usage ? 1 : 0;
        format->m_layout[i] = {e.usage, index, DeviceFormat(e.type), uint32_t(e.offset)};
    }
}

void VertexFormat_FreeAll()
{
    VertexBuilder_Flush();
    SFormatTable& f = F();
    for (int b = 0; b < f.table.BucketCount(); b++) {
        // The bucket's first node is read afresh each turn because Delete removes it, and m_id is
        // needed for that before the format itself is deleted.
        while (f.table.Bucket(b).first != nullptr) {
            VertexFormat* format = f.table.Bucket(b).first->value;
            f.table.Delete(format->m_id);
            delete format;
        }
    }
    f.lastHit = nullptr;
}

// Both spellings of colour and of textcoord lead to the same function, so error messages name the
// first spelling whichever one the script used.
void VertexFormat_RegisterBuiltins()
{
    Function_Add("vertex_format_begin", F_VertexFormatBegin, 0);
    Function_Add("vertex_format_end", F_VertexFormatEnd, 0);
    Function_Add("vertex_format_add_position", F_VertexFormatAddPosition, 0);
    Function_Add("vertex_format_add_position_3d", F_VertexFormatAddPosition3d, 0);
    Function_Add("vertex_format_add_colour", F_VertexFormatAddColour, 0);
    Function_Add("vertex_format_add_color", F_VertexFormatAddColour, 0);
    Function_Add("vertex_format_add_normal", F_VertexFormatAddNormal, 0);
    Function_Add("vertex_format_add_textcoord", F_VertexFormatAddTextcoord, 0);
    Function_Add("vertex_format_add_texcoord", F_VertexFormatAddTextcoord, 0);
    Function_Add("vertex_format_add_custom", F_VertexFormatAddCustom, 2);
    Function_Add("vertex_format_delete", F_VertexFormatDelete, 1);
}
