// kldarc: lists, verifies, extracts and builds setup files (the setup
// program with its archive and AppCheck ID) on the build host, by the same
// layout code and codec as the setup program itself.
#include <iostream>
#include <string>

#include "tools/kldarc/Commands.h"
#include "tools/kldarc/Options.h"

int main(int argc, char** argv) {
  kld::kldarc::Options options;
  std::string problem;
  if (!kld::kldarc::ParseArguments(argc, argv, options, problem)) {
    std::cerr << "kldarc: " << problem << "\n"
              << kld::kldarc::UsageText() << "(kldarc --help tells more)\n";
    return kld::kldarc::kExitUsage;
  }
  return kld::kldarc::RunCommand(options, std::cout, std::cerr);
}
