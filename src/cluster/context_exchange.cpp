/*
 * Carries each worker's process facts to rank 0 as encoded text on kContextTag. The coordinator
 * receives them from ranks 1 to worldSize − 1 in turn and puts its own first.
 */
#include "cluster/context_exchange.h"

#include <mpi.h>

#include "cluster/message_tags.h"
#include "cluster/text_message.h"

namespace quelvaric {
namespace {

constexpr int kCoordinator = 0;

}  // namespace

void sendProcessFacts(const platform::ProcessFacts& facts) {
  const std::string message = platform::encodeProcessFacts(facts);
  // Synchronous, as the folder check's last answer: nothing is lost if
  // MPI_Finalize has to be left early.
  MPI_Ssend(message.data(), static_cast<int>(message.size()), MPI_CHAR, kCoordinator, kContextTag,
            MPI_COMM_WORLD);
}

std::vector<platform::ProcessFacts> collectProcessFacts(const RunContext& context,
                                                        const platform::ProcessFacts& own,
                                                        const std::vector<std::string>& hosts) {
  std::vector<platform::ProcessFacts> all{own};
  for (int k = 1; k < context.worldSize; ++k) {
    const std::string message = receiveTextMessage(k, kContextTag);
    std::optional<platform::ProcessFacts> facts = platform::decodeProcessFacts(message);
    // Example: with four host names, an unreadable message from rank 3 gives default facts with
    // host hosts[3]. With fewer names the host stays empty.
    if (!facts) {
      facts.emplace();
      facts->host = static_cast<std::size_t>(k) < hosts.size() ? hosts[k] : std::string();
    }
    all.push_back(std::move(*facts));
  }
  return all;
}

}  // namespace quelvaric
