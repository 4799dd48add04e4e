// Writes {"interfaces":[...],"warnings":[],...} for the host it runs on.
#include <cstdio>

#include "network/network.hpp"

int main() {
  using namespace rudivedava::network;
  NetworkScan scan;
  scan.interfaces = interfaces_with(link_metadata());
  std::string out;
  rudivedava::json::Writer w(out);
  scan.write(w);
  std::puts(out.c_str());
  return 0;
}
