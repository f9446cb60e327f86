// Writes one encoded frame of every sample message into the given folder: the fuzzer's starting corpus.

#include <fstream>
#include <iostream>
#include <string>

#include "relay/protocol/Codec.h"
#include "support/SampleMessages.h"

// Writes the client samples first and then the server samples, each to its own file: seed-1,
// seed-2 and so on, numbered by one counter across both loops. The first write that leaves its
// stream failed ends the run with 1; a wrong argument count gives 2.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: relay_fuzz_seeds FOLDER\n";
    return 2;
  }
  int n = 0;
  const auto write = [&](const relay::Bytes& frame) {
    std::ofstream out(std::string(argv[1]) + "/seed-" + std::to_string(++n), std::ios::binary);
    out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    return static_cast<bool>(out);
  };
  for (const auto& m : relay::test::EveryClientMessage()) {
    if (!write(relay::Encode(m))) return 1;
  }
  for (const auto& m : relay::test::EveryServerMessage()) {
    if (!write(relay::Encode(m))) return 1;
  }
  std::cout << n << " seeds written to " << argv[1] << "\n";
  return 0;
}
