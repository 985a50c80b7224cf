// zip_unzip.h: extracting a zip archive into a folder (zip_unzip). Only what lies inside
// the folder is ever written: entries whose names climb out of it ("..", absolute paths,
// drive letters) are skipped.
#pragma once

#include <cstdint>

// Extracts `archive` (a full path) into `folder` (a full path, created when missing). The
// number of entries the archive holds; 0 when it cannot be opened.
int32_t Zip_Unzip(const char* archive, const char* folder);
