// csv_fuzz.cpp: CSV texts as load_csv reads them from a file: the grid has one row per row
// the text counts, and every cell holds a string.
#include "ds/ds_grid.h"
#include "ds/ds_pool.h"
#include "fuzz_setup.h"
#include "platform/csv.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> text(data, data + size);
    text.push_back('\0'); // a file read whole ends in a zero byte, as this one does
    const int32_t rows = CSV_CountRows(text.data(), int32_t(size));
    const int32_t handle = CSV_GridFromText(text.data(), int32_t(size));
    if (handle >= 0) {
        CDS_Grid* grid = DsGrid_Find(handle);
        if (grid == nullptr || grid->m_height != rows || grid->m_width < 1) std::abort();
        for (int32_t y = 0; y < grid->m_height; ++y)
            for (int32_t x = 0; x < grid->m_width; ++x) {
                const uint32_t kind = RValue_Kind(*grid->Cell(x, y));
                if (kind != VALUE_STRING && kind != VALUE_REAL) std::abort();
            }
    } else if (rows != 0) {
        std::abort();
    }
    FuzzSetup_ReleaseAll();
    return 0;
}
