// kldarc: lists, verifies, extracts and builds setup files (the setup
// program with its archive and AppCheck ID) on the build host, by the same
// layout code and codec as the setup program itself.
#include <iostream>
#include <string>
#include <vector>

#include "tools/kldarc/Commands.h"

namespace {

const char kUsage[] =
    "usage:\n"
    "  kldarc list FILE                 entries, sizes, ratios and the "
    "AppCheck ID\n"
    "  kldarc verify FILE               exit 0 when the file is sound, 1 "
    "otherwise\n"
    "  kldarc extract FILE DIR          expand every entry into DIR\n"
    "  kldarc build --image IMAGE --data DIR -o OUTPUT\n"
    "                                   append the archive of DIR's payload "
    "files\n"
    "                                   to IMAGE, as a builder run does\n"
    "  kldarc --help\n";

int Usage(const std::string& problem) {
  std::cerr << "kldarc: " << problem << "\n" << kUsage;
  return kld::kldarc::kExitUsage;
}

int Build(const std::vector<std::string>& args) {
  std::string image, data, output;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& option = args[i];
    std::string* target = option == "--image"  ? &image
                          : option == "--data" ? &data
                          : option == "-o"     ? &output
                                               : nullptr;
    if (!target) return Usage("unknown option for build: " + option);
    if (i + 1 >= args.size()) return Usage(option + " needs a value");
    *target = args[++i];
  }
  if (image.empty() || data.empty() || output.empty()) {
    return Usage("build needs --image, --data and -o");
  }
  return kld::kldarc::BuildCommand(image, data, output, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage("no command given");
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kUsage;
    return kld::kldarc::kExitOk;
  }
  if (command == "list" || command == "verify") {
    if (args.size() != 2) return Usage(command + " takes one FILE");
    return command == "list"
               ? kld::kldarc::ListCommand(args[1], std::cout, std::cerr)
               : kld::kldarc::VerifyCommand(args[1], std::cout, std::cerr);
  }
  if (command == "extract") {
    if (args.size() != 3) return Usage("extract takes FILE and DIR");
    return kld::kldarc::ExtractCommand(args[1], args[2], std::cout, std::cerr);
  }
  if (command == "build") return Build(args);
  return Usage("unknown command: " + command);
}
