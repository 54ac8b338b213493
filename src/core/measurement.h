#pragma once

#include <array>
#include <string_view>
#include <vector>

namespace quelvaric {

// The six measurements, in the order a run makes them: on the single node,
// then again as the workers' cluster phases. Both programs count, index
// and list them through kMeasurementTable.
enum class Measurement {
  StreamHandling,      // files created, reopened, closed and deleted through streams
  DescriptorHandling,  // files created, closed and deleted through descriptors
  CharacterWrite,      // one character per write
  CharacterRead,       // one character per read
  BlockRead,           // the data file in one read, then a part of it
  BlockWrite           // the block back in one write, then a part of it
};
constexpr int kMeasurementCount = 6;

constexpr int index(Measurement measurement) {
  return static_cast<int>(measurement);
}

// What a measurement counts per second. The measurements of one kind are
// reported together: the file-handling phases after one "Multi-Thread
// Enabled:" line, the character passes and the block passes after one each.
enum class Counted { Files, Characters, Bytes };

// Which way a character or block pass moves its data.
enum class Direction { None, Write, Read };

// A rate's unit as figures name it, and the unit people read it in: files
// per second as they are, characters and bytes in megabytes per second.
struct RateUnit {
  const char* perSecond;  // "files/s", "characters/s", "bytes/s"
  const char* shown;      // "files/s" or "MB/s"
};

// Everything that says what a measurement is. Consecutive measurements
// under the same heading form one section of the report: each
// file-handling measurement has its own, the two character passes share
// one, and so do the two block passes.
struct MeasurementTraits {
  Measurement measurement;
  const char* key;    // stable identifier of JSON and CSV, e.g. "handling_lower"
  const char* title;  // in tables and charts, e.g. "Handling Lower"
  // The section's heading on the console and in the results file; the
  // console's heading of the descriptor test has always read "Hihger".
  const char* consoleHeading;
  const char* resultsHeading;
  Counted counted;
  Direction direction;
  // How warnings name the coordinator's single-node test and a worker's
  // phase of this measurement.
  const char* singleNodeName;
  const char* workerPhaseName;
  // What the progress lines on standard error call it, e.g. "stream handling".
  const char* progressName;

  bool isThroughput() const { return counted != Counted::Files; }
  constexpr RateUnit unit() const {
    switch (counted) {
      case Counted::Files:
        return {"files/s", "files/s"};
      case Counted::Characters:
        return {"characters/s", "MB/s"};
      case Counted::Bytes:
        return {"bytes/s", "MB/s"};
    }
    return {"", ""};
  }
};

constexpr char kLowSpeedsHeading[] = "Low writing and reading speeds:";
constexpr char kHighSpeedsHeading[] = "High writing and reading speeds:";

constexpr std::array<MeasurementTraits, kMeasurementCount> kMeasurementTable = {{
    {Measurement::StreamHandling, "handling_lower", "Handling Lower",
     "Power of Handling Files -- Lower", "Power of Handling Files -- Lower", Counted::Files,
     Direction::None, "Lower file-handling test", "HandlingLower phase", "stream handling"},
    {Measurement::DescriptorHandling, "handling_higher", "Handling Higher",
     "Power of Handling Files -- Hihger", "Power of Handling Files -- Higher", Counted::Files,
     Direction::None, "Higher file-handling test", "HandlingHigher phase", "descriptor handling"},
    {Measurement::CharacterWrite, "low_write", "Low write", kLowSpeedsHeading, kLowSpeedsHeading,
     Counted::Characters, Direction::Write, "character write pass", "LowWrite phase",
     "character write"},
    {Measurement::CharacterRead, "low_read", "Low read", kLowSpeedsHeading, kLowSpeedsHeading,
     Counted::Characters, Direction::Read, "character read pass", "LowRead phase",
     "character read"},
    {Measurement::BlockRead, "high_read", "High read", kHighSpeedsHeading, kHighSpeedsHeading,
     Counted::Bytes, Direction::Read, "block read pass", "HighRead phase", "block read"},
    {Measurement::BlockWrite, "high_write", "High write", kHighSpeedsHeading, kHighSpeedsHeading,
     Counted::Bytes, Direction::Write, "block write pass", "HighWrite phase", "block write"},
}};

constexpr const MeasurementTraits& traitsOf(Measurement measurement) {
  return kMeasurementTable[index(measurement)];
}

// The table's order is the enumeration's, so that either indexes the other.
constexpr bool tableFollowsEnumeration() {
  for (int i = 0; i < kMeasurementCount; ++i) {
    if (index(kMeasurementTable[i].measurement) != i) return false;
  }
  return true;
}
static_assert(tableFollowsEnumeration());

// The measurements in run order, for loops that need no more than that.
constexpr std::array<Measurement, kMeasurementCount> measurementsInRunOrder() {
  std::array<Measurement, kMeasurementCount> all{};
  for (int i = 0; i < kMeasurementCount; ++i) all[i] = kMeasurementTable[i].measurement;
  return all;
}
constexpr std::array<Measurement, kMeasurementCount> kMeasurements = measurementsInRunOrder();

// The measurements of one section of the report, in run order.
struct MeasurementSection {
  std::vector<const MeasurementTraits*> members;
  // The section starts a new kind of measurement (what it counts differs
  // from the section before, or it is the first).
  bool opensKind = false;

  const MeasurementTraits& first() const { return *members.front(); }
  // The pass that writes, and the one that reads, of a throughput section.
  const MeasurementTraits& inDirection(Direction direction) const {
    for (const MeasurementTraits* member : members) {
      if (member->direction == direction) return *member;
    }
    return first();
  }
};

// The report's sections, from consecutive measurements under one heading.
inline std::vector<MeasurementSection> measurementSections() {
  std::vector<MeasurementSection> sections;
  const MeasurementTraits* previous = nullptr;
  for (const MeasurementTraits& traits : kMeasurementTable) {
    if (previous == nullptr ||
        std::string_view(traits.resultsHeading) != previous->resultsHeading) {
      sections.push_back({{}, previous == nullptr || traits.counted != previous->counted});
    }
    sections.back().members.push_back(&traits);
    previous = &traits;
  }
  return sections;
}

// The sections of the measurements that count counted, in run order.
inline std::vector<MeasurementSection> sectionsCounting(Counted counted) {
  std::vector<MeasurementSection> sections;
  for (const MeasurementSection& section : measurementSections()) {
    if (section.first().counted == counted) sections.push_back(section);
  }
  return sections;
}

}  // namespace quelvaric
