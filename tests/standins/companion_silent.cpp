// Registration-companion stand-in that never answers.
#include "tests/standins/companion_common.h"

int main(int argc, char** argv) {
  return kld::standin::RunCompanion(argc, argv, {nullptr, false});
}
