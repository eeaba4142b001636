// Registration-companion stand-in that answers "FAIL" at once.
#include "tests/standins/companion_common.h"

int main(int argc, char** argv) {
  return kld::standin::RunCompanion(argc, argv, {"FAIL", false});
}
