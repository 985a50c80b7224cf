// load_save_file.h: the engine's fopen-style file handle over a byte buffer. Opening reads
// the whole file; reads, writes and seeks work on the buffer; closing a writable handle
// writes the buffer back to the save area in one write. No file stays open in between.
#pragma once

class Buffer_Standard;

struct LoadSaveFile
{
    Buffer_Standard* buffer; // grow buffer, alignment 1; a zero byte follows its data
    char* path;              // the name as opened; writable handles only, else null
    int writable;            // the mode had 'w', 'a' or '+'
};

// Mode letters are looked for anywhere in the mode ('t', 'r', 'w', 'a', '+'). Null when
// the file is in neither the game folder nor the save area and the mode cannot create it.
LoadSaveFile* LoadSave_FOpen(const char* name, const char* mode);
// Writes a writable handle back and frees it; false (and a console line) when the
// write-back failed.
bool LoadSave_FClose(LoadSaveFile* file);

int LoadSave_FGetC(LoadSaveFile* file);                   // 255 at or past the end (the position still moves)
int LoadSave_FPuts(LoadSaveFile* file, const char* text); // LF becomes CR LF; bytes written
int LoadSave_FRead(void* buffer, int size, int count, LoadSaveFile* file);
int LoadSave_FWrite(const void* data, int size, int count, LoadSaveFile* file);
void LoadSave_FReadReal(LoadSaveFile* file, double* result);
int LoadSave_FSeek(LoadSaveFile* file, int offset, int whence);
int LoadSave_FTell(LoadSaveFile* file);
bool LoadSave_FEof(LoadSaveFile* file);
bool LoadSave_FEoln(LoadSaveFile* file);
