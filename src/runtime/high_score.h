// high_score.h: the game's table of ten high scores, kept in "hiscore.dat" in the save area,
// and the highscore_* and draw_highscore rows of the "Interaction.." group.
// "hiscore.dat": "HISC", u32 file length, then ten entries in rank order: u32 name length
// n, the n name bytes, 0xF0 bytes up to the next multiple of 4, i32 score (an entry without
// a name is 0, 0).
#pragma once

#include <cstdint>

constexpr int32_t kHighScoreCount = 10;

// Every entry "<nobody>" with score 0 (program start).
void HighScore_Init();
// Reads "hiscore.dat" when there is a whole one: every read is bounded by the file, and a
// name longer than 256 bytes or one that runs past the file ends the reading (that entry and
// the later ones keep what they held). Clears the changed flag.
void HighScore_Load();
// Writes the table when an addition changed it since the last load or save. The file is
// replaced whole, so a failed write (logged) leaves the old table on disk.
void HighScore_Save();
// Puts the score below every entry that is at least as high; a score lower than all ten
// changes nothing.
void HighScore_Add(const char* name, int32_t score);
// As HighScore_Init, without marking the table changed.
void HighScore_Clear();
// Rank 0 to 9; null for an entry without a name or a rank outside the table.
const char* HighScore_GetName(int32_t rank);
// Rank 0 to 9; 0 outside the table.
int32_t HighScore_GetValue(int32_t rank);

// highscore_clear, highscore_add, highscore_value, highscore_name and draw_highscore.
void HighScore_RegisterBuiltins();
