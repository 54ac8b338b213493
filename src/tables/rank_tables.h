#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/limits.h"
#include "core/measurement.h"
#include "core/run_context.h"
#include "platform/file_stream.h"

namespace quelvaric {

// The room of a worker's file name: its rank and host within the data file
// names' fixed parts, with a host name as long as any the MPI library
// reports (kMaxRanks, in core/limits.h, is the largest job).
constexpr int kNameBufferSize = 4096;

template <typename T>
using RankTable = std::array<T, kMaxRanks>;

// Worker side of one cluster phase; a worker writes and sends only the slot
// of its own rank. The clock readings themselves are kept by the phase's
// timed stretch; only what is sent is stored here.
struct PhaseTimes {
  RankTable<double> elapsed;
  RankTable<double> rate;
};

// Coordinator side of one phase: receive buffers that every worker's result
// overwrites in turn, and the name of each worker as received.
struct PhaseInbox {
  RankTable<double> rate;
  RankTable<double> elapsed;
  RankTable<std::string> workerName;
};

// A warning for the end of the results file: a measurement that failed, or
// a stall that was named, of rank 0 or of a worker as rank 0 received it.
// text is the warning without "quelvaric: warning: " and without the
// worker's "Thread:<rank> @<host>: ".
struct RecordedWarning {
  enum class Kind { Failure, Stall };
  Kind kind = Kind::Failure;
  // The measurement whose figures it concerns; none for a stall between
  // measurements.
  bool ofMeasurement = true;
  Measurement phase = Measurement::StreamHandling;
  int rank = 0;  // 0: the coordinator's own
  std::string workerName;
  std::string text;
};

// Every table a process needs for the cluster suite, created once before the
// run starts and never resized, so that no measurement builds or grows one.
// Every process holds all of them, whatever its role.
struct RankTables {
  std::array<PhaseTimes, kMeasurementCount> phaseTimes;
  std::array<PhaseInbox, kMeasurementCount> phaseInboxes;

  // Grows only on rank 0, outside timed stretches, when a measurement
  // failed or a stall was named.
  std::vector<RecordedWarning> recordedWarnings;

  RankTable<int> ownRanks;
  RankTable<int> inRanks;
  char inName[kProcessorNameCapacity];

  RankTable<FileWriteStream> handlingOut;
  RankTable<FileReadStream> handlingIn;
  RankTable<int> handlingDescriptor;
  RankTable<FileWriteStream> characterWriteOut;
  RankTable<FileReadStream> characterReadIn;
  RankTable<FileReadStream> blockReadIn;
  RankTable<FileWriteStream> blockWriteOut;
  RankTable<std::unique_ptr<char[]>> blockBuffer;
  // Per rank: in the character phases the count of the second pass, in the
  // block phases the data file's length.
  RankTable<std::int64_t> rankByteCount;

  char handlingName[kNameBufferSize];
  char descriptorName[kNameBufferSize];
  char rankDataName[kNameBufferSize];
  char rankCopyName[kNameBufferSize];

  PhaseTimes& times(Measurement phase) { return phaseTimes[index(phase)]; }
  const PhaseTimes& times(Measurement phase) const { return phaseTimes[index(phase)]; }
  PhaseInbox& inbox(Measurement phase) { return phaseInboxes[index(phase)]; }
  const PhaseInbox& inbox(Measurement phase) const { return phaseInboxes[index(phase)]; }
};

// Fills slot rank of a phase's times: elapsed = end - start, and rate =
// count / elapsed.
void recordPhaseTimes(PhaseTimes& times, int rank, double start, double end, std::int64_t count);

// Allocates the tables on the heap, every number zero, every pointer null,
// every stream closed, every name empty.
std::unique_ptr<RankTables> createRankTables();

}  // namespace quelvaric
