// What the registration companion does for each command word, from the texts
// the setup left in WIN.INI [KLDSCARD].
#pragma once

#include <functional>
#include <string>

#include "companion/RegistryStore.h"

namespace kld::companion {

// Registry places of the entries.
constexpr const char* kUninstallRoot =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr const char* kTerminalEntry = "KLDSCARD";
constexpr const char* kMouseEntry = "KLDSCARD Mouse";
constexpr const char* kPcscEntry = "KLDSCARD PCSC";
constexpr const char* kRunKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRunValue = "KLDSCARD card server";
constexpr const char* kMakerKey = "Software\\KALDORAN";
constexpr const char* kDeviceKey = "Software\\KALDORAN\\KLDSCARD";
constexpr const char* kSerialMouseKey =
    "Software\\KALDORAN\\KLDSCARD\\SerialMouse";

// Reads one key of [KLDSCARD]; empty when absent.
using KeyReader = std::function<std::string(const std::string& key)>;

// Carries out one command word ("inst", "autoi", "uninst", "autou",
// "uninstm", "pcsci", "pcscu", any letter case). Returns the answer for
// KLDREG32: "OK", or what went wrong ("missing KLDREGDS", "unknown command
// xyz", "cannot write the registry").
std::string Register(const std::string& command, const KeyReader& readKey,
                     const std::string& windowsDir, RegistryStore& store);

}  // namespace kld::companion
