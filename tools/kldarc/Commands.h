// The commands of kldarc. Each returns the process exit code: 0 done, 1 the
// input is damaged or unreadable or a file could not be written, 2 bad
// arguments.
#pragma once

#include <ostream>
#include <string>

#include "tools/kldarc/Options.h"
#include "tools/kldarc/SetupFile.h"

namespace kld::kldarc {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The command that options name, help and version included.
int RunCommand(const Options& options, std::ostream& out, std::ostream& err);

// The commands on a setup file already in memory and read (view is
// ReadSetupFile of bytes); `file` names it in what they print. Extraction
// writes below options.directory.
int ListSetupFile(const std::string& file, const std::string& bytes,
                  const SetupView& view, const Options& options,
                  std::ostream& out, std::ostream& err);
int VerifySetupFile(const std::string& file, const std::string& bytes,
                    const SetupView& view, const Options& options,
                    std::ostream& out, std::ostream& err);
int ExtractSetupFile(const std::string& file, const std::string& bytes,
                     const SetupView& view, const Options& options,
                     std::ostream& out, std::ostream& err);

int BuildCommand(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace kld::kldarc
