// csv.h: load_csv's reader: a comma-separated text into a new ds_grid of strings. The text
// is cut in place into zero-terminated rows; no field is converted to a number.
#pragma once

#include <cstdint>

class CDS_Grid;

// The grid's handle, or -1 for a file that neither the save area nor the game folder has,
// or that is empty.
int32_t CSV_Load(const char* name);
// The grid of a text (its first `size` bytes, or up to a zero byte), which is cut in place;
// -1 for an empty text.
int32_t CSV_GridFromText(char* text, int32_t size);
// Counts the rows of text (its first `size` bytes, or up to a zero byte).
int32_t CSV_CountRows(const char* text, int32_t size);
// Cuts text into rows in place: each line end outside quotes becomes a zero byte. A
// memory-manager array of `rowCount` row starts (zero-filled past the rows found), or null
// for an empty text or a count of 0 or less.
char** CSV_SplitRows(char* text, int32_t rowCount, int32_t size);
// A new string value copying text in cell (column, row); ignored outside the grid, for a
// null grid or a null text.
void DsGrid_SetCellString(CDS_Grid* grid, int32_t column, int32_t row, const char* text);
