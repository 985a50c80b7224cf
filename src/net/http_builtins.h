// http_builtins.h: the http_* built-ins, registered with the file group.
#pragma once

#include <cstdint>
#include <string>

void Http_RegisterBuiltins();

// The header lines of a ds_map ("Key: value\r\n" each, in map order); "" for an index that
// names no map. A "Content-Length" key (any case) lowers *contentLength to its value (or sets
// it while negative); a "Cookie" key sets *cookie.
std::string Http_HeadersFromDsMap(int32_t mapIndex, int32_t* contentLength, bool* cookie);
