// modsizer: on-device flash and RAM sizes, versions and API dependencies of
// device modules and OS images.
#include <cstdio>

#include "front_end.h"

int main(int argc, char** argv) {
  modsizer::FrontEnd frontEnd;
  int status = frontEnd.Run(argc, argv);
  std::fflush(stdout);
  return status;
}
