#pragma once

#include <mpi.h>

#include <string>

namespace quelvaric {

// Receives the next message of characters from source with tag, of any
// length: its size is asked first, and the text takes exactly what came.
inline std::string receiveTextMessage(int source, int tag) {
  MPI_Status status;
  MPI_Probe(source, tag, MPI_COMM_WORLD, &status);
  int length = 0;
  MPI_Get_count(&status, MPI_CHAR, &length);
  std::string text(static_cast<std::size_t>(length), '\0');
  MPI_Recv(text.data(), length, MPI_CHAR, source, tag, MPI_COMM_WORLD, &status);
  return text;
}

}  // namespace quelvaric
