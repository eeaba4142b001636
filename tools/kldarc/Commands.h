// The commands of kldarc. Each returns the process exit code: 0 done, 1 the
// file is damaged or a step failed, 2 bad arguments.
#pragma once

#include <ostream>
#include <string>

namespace kld::kldarc {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int ListCommand(const std::string& file, std::ostream& out, std::ostream& err);
int VerifyCommand(const std::string& file, std::ostream& out,
                  std::ostream& err);
int ExtractCommand(const std::string& file, const std::string& directory,
                   std::ostream& out, std::ostream& err);
int BuildCommand(const std::string& image, const std::string& dataDirectory,
                 const std::string& output, std::ostream& out,
                 std::ostream& err);

}  // namespace kld::kldarc
