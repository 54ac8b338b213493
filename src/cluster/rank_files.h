#pragma once

#include <cstdio>

#include "tables/rank_tables.h"

namespace quelvaric {

// "data64-windows-<rank> @<host>.tmp": the worker's data file. Rank and host
// keep workers apart also when they share one working directory.
inline void buildRankDataName(char (&name)[kNameBufferSize], int rank, const char* host) {
  std::snprintf(name, kNameBufferSize, "%s%d%s%s%s", "data64-windows-", rank, " @", host, ".tmp");
}

// "data64-windows-<rank> @<host>": the worker's block copy.
inline void buildRankCopyName(char (&name)[kNameBufferSize], int rank, const char* host) {
  std::snprintf(name, kNameBufferSize, "%s%d%s%s", "data64-windows-", rank, " @", host);
}

}  // namespace quelvaric
