// Registration-companion stand-in that writes "ok" (lower case) at once.
#include "tests/standins/companion_common.h"

int main(int argc, char** argv) {
  return kld::standin::RunCompanion(argc, argv, {"ok", false});
}
