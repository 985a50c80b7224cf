// csv.cpp: quoted stretches open at a double quote and close at the next one that is not
// doubled; inside them commas and line ends are ordinary characters. Counting, splitting
// and filling all walk the text with that one rule, so they agree on rows and fields.
#include "platform/csv.h"

#include "ds/ds_grid.h"
#include "ds/ds_pool.h"
#include "platform/load_save.h"
#include "platform/memory_manager.h"
#include "value/ref_string.h"

#include <cstring>
#include <string>

namespace {

// Advances over one character at text[i], keeping track of quotes; returns the next index.
int32_t Step(const char* text, int32_t i, int32_t size, bool* quoted)
{
    // In the text "a""b" the quote at index 0 opens the stretch, the pair at index 2 is stepped
    // over as one, and the quote at index 5 closes it.
    if (text[i] == '"') {
        if (!*quoted)
            *quoted = true;
        else if (i + 1 < size && text[i + 1] == '"')
            return i + 2; // a doubled quote stays inside the stretch
        else
            *quoted = false;
    }
    return i + 1;
}

// The index after the line end at i (CR, LF or CR LF).
int32_t SkipLineEnd(const char* text, int32_t i, int32_t size)
{
    // LF CR is not joined: it counts as two line ends with an empty line between them, which the
    // callers skip.
    if (text[i] == '\r' && i + 1 < size && text[i + 1] == '\n') return i + 2;
    return i + 1;
}

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// Counting and splitting both shorten the size this way, so they stop at the same byte.
int32_t TextSize(const char* text, int32_t size)
{
    const void* zero = std::memchr(text, '\0', size_t(size));
    return zero != nullptr ? int32_t(static_cast<const char*>(zero) - text) : size;
}

// Commas inside quotes do not count, so a,"b,c",d has 3 columns. An empty row has 1.
int32_t CountColumns(const char* row)
{
    const int32_t size = int32_t(std::strlen(row));
    int32_t commas = 0;
    bool quoted = false;
    for (int32_t i = 0; i < size;) {
        if (!quoted && row[i] == ',') ++commas;
        i = Step(row, i, size, &quoted);
    }
    return commas + 1;
}

// Builds each field without its enclosing quotes and with doubled quotes reduced to one: "a
// ""b""",c fills two cells, a "b" and c. A row with more fields than the grid has columns loses
// the extra ones in DsGrid_SetCellString, and a shorter row leaves its remaining cells untouched.
void FillRow(CDS_Grid* grid, int32_t rowIndex, const char* row)
{
    const int32_t size = int32_t(std::strlen(row));
    std::string field;
    int32_t column = 0;
    bool quoted = false;
    for (int32_t i = 0; i < size; ++i) {
        const char c = row[i];
        if (c == '"') {
            if (quoted && i + 1 < size && row[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == ',' && !quoted) {
            DsGrid_SetCellString(grid, column++, rowIndex, field.c_str());
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field has no comma after it, so it is stored here. A trailing comma therefore
    // produces an empty last field.
    DsGrid_SetCellString(grid, column, rowIndex, field.c_str());
}

} // namespace

int32_t CSV_CountRows(const char* text, int32_t size)
{
    size = TextSize(text, size);
    int32_t rows = 0;
    int32_t lineLength = 0;
    bool quoted = false;
    for (int32_t i = 0; i < size;) {
        if (!quoted && IsLineEnd(text[i])) {
            // Blank lines are not rows. CSV_SplitRows records a start only at a character that is
            // not a line end, so both find 2 rows in "a", a blank line and "b".
            if (lineLength > 0) ++rows;
            lineLength = 0;
            i = SkipLineEnd(text, i, size);
            continue;
        }
        ++lineLength;
        i = Step(text, i, size, &quoted);
    }
    return lineLength > 0 ? rows + 1 : rows;
}

char** CSV_SplitRows(char* text, int32_t rowCount, int32_t size)
{
    if (text == nullptr || rowCount <= 0) return nullptr;
    size = TextSize(text, size);
    if (size == 0) return nullptr;
    auto** rows =
        static_cast<char**>(MemoryManager::Alloc(sizeof(char*) * size_t(rowCount), __FILE__, __LINE__, true));
    int32_t found = 0;
    bool atLineStart = true;
    bool quoted = false;
    for (int32_t i = 0; i < size;) {
        if (!quoted && IsLineEnd(text[i])) {
            const int32_t next = SkipLineEnd(text, i, size);
            // Both bytes of a CR LF are cleared, and the first zero ends the row before it.
            std::memset(text + i, 0, size_t(next - i));
            atLineStart = true;
            i = next;
            continue;
        }
        // The starts point into the caller's text, so that text must outlive the array.
        if (atLineStart && found < rowCount) rows[found++] = text + i;
        atLineStart = false;
        i = Step(text, i, size, &quoted);
    }
    return rows;
}

void DsGrid_SetCellString(CDS_Grid* grid, int32_t column, int32_t row, const char* text)
{
    if (grid == nullptr || text == nullptr || !grid->Contains(column, row)) return;
    RValue value;
    value.str = RefString_Create(text);
    value.flags = 0;
    value.kind = VALUE_STRING;
    grid->SetCell(column, row, value);
    RValue_Free(&value);
}

int32_t CSV_GridFromText(char* text, int32_t size)
{
    // Counting must come before splitting, because the cut text has a zero byte after its first
    // row and would count as one row.
    const int32_t rowCount = CSV_CountRows(text, size);
    char** rows = CSV_SplitRows(text, rowCount, size);
    if (rows == nullptr) return -1;
    // The first row fixes the width: with rows a,b and c,d,e the grid is 2 by 2 and e is dropped.
    const int32_t handle = DsGrid_Create(CountColumns(rows[0]), rowCount);
    CDS_Grid* grid = DsGrid_Find(handle);
    for (int32_t j = 0; j < rowCount; ++j)
        if (rows[j] != nullptr) FillRow(grid, j, rows[j]);
    MemoryManager::Free(rows);
    return handle;
}

int32_t CSV_Load(const char* name)
{
    int size = 0;
    uint8_t* data = LoadSave_ReadSaveOrBundleFile(name, &size);
    if (data == nullptr) return -1;
    const int32_t handle = CSV_GridFromText(reinterpret_cast<char*>(data), size);
    // The rows pointed into this block, so it can be freed only once the grid is filled.
    MemoryManager::Free(data);
    return handle;
}
