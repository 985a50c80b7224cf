// json_reader.h: json_decode's reading of plain JSON straight into maps and lists, without
// building the JSON library's values first.
// Invariant: the reader takes only text whose every part it reads exactly as the library
// reads it and JSON_DecodeToNewDsMap converts it: strict JSON (no comments, no other
// literals or quotes, no control bytes in strings, no \u0000 or surrogates, no duplicate
// keys, no number the library would round or refuse, not nested deeper than the library's
// limit allows). Anything else it gives back untouched, with every structure it made
// destroyed again, so the library's path makes the same structures under the same handles.
#pragma once

#include <cstdint>

// The handle of a new map holding the object that text is (an object, then only white space),
// or -1 when the reader leaves the text to the library.
int32_t JSON_ReadNewDsMap(const char* text);
