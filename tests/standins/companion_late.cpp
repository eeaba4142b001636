// Registration-companion stand-in that answers "OK" only after the setup has
// stopped looking (when the test says so).
#include "tests/standins/companion_common.h"

int main(int argc, char** argv) {
  return kld::standin::RunCompanion(argc, argv, {"OK", true});
}
