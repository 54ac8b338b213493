#pragma once

// Every process's facts for the run's context file, taken to rank 0 after
// the last measurement: one message a worker, with a tag of its own.

#include <vector>

#include "core/run_context.h"
#include "platform/system_facts.h"

namespace quelvaric {

// Worker, after its last phase and the folder check. Returns once rank 0
// has taken the message.
void sendProcessFacts(const platform::ProcessFacts& facts);

// Coordinator, after the folder check: every process's facts in rank
// order, its own first. A worker whose message cannot be read keeps only
// its host name, as its results reported it.
std::vector<platform::ProcessFacts> collectProcessFacts(const RunContext& context,
                                                        const platform::ProcessFacts& own,
                                                        const std::vector<std::string>& hosts);

}  // namespace quelvaric
