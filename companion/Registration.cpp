/*
 * Turns one command word into a chain of writes or deletions on a RegistryStore and a text answer.
 * The texts a command needs are fetched before the store is touched, so a missing one returns with
 * nothing changed. Steps are joined with &&, so the first failure stops the rest, and Commit runs
 * only after all of them succeeded.
 */
#include "companion/Registration.h"

#include <cctype>
#include <vector>

namespace kld::companion {
namespace {

std::string Lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Reads every key a command needs; the first missing one is the answer.
bool ReadAll(const KeyReader& readKey, const std::vector<const char*>& names,
             std::vector<std::string>& values, std::string& answer) {
  values.clear();
  for (const char* name : names) {
    std::string value = readKey(name);
    // An empty text counts as missing too, since readKey gives the same result for both.
    if (value.empty()) {
      answer = std::string("missing ") + name;
      return false;
    }
    values.push_back(value);
  }
  return true;
}

bool SetEntry(RegistryStore& store, const char* entry,
              const std::string& displayName,
              const std::string& uninstallString) {
  std::string key = std::string(kUninstallRoot) + entry;
  return store.SetValue(key, "DisplayName", displayName) &&
         store.SetValue(key, "UninstallString", uninstallString);
}

bool RemoveEntry(RegistryStore& store, const char* entry) {
  return store.DeleteKey(std::string(kUninstallRoot) + entry);
}

}  // namespace

// windowsDir must end in a separator, because the program name is appended to it directly.
std::string Register(const std::string& command, const KeyReader& readKey,
                     const std::string& windowsDir, RegistryStore& store) {
  const std::string word = Lower(command);
  std::vector<std::string> v;
  std::string answer;
  bool ok = false;
  if (word == "inst") {
    // v keeps this order: v[0] and v[1] go to the terminal entry, v[2] and v[3] to the mouse
    // entry, v[4] is the description.
    if (!ReadAll(readKey,
                 {"KLDREGDS", "KLDREGUS", "KLDREGDSM", "KLDREGUSM", "KLDREGCS"},
                 v, answer))
      return answer;
    ok = SetEntry(store, kTerminalEntry, v[0], v[1]) &&
         SetEntry(store, kMouseEntry, v[2], v[3]) &&
         store.SetValue(kSerialMouseKey, "Description", v[4]);
  } else if (word == "autoi") {
    // The card server starts with Windows.
    ok = store.SetValue(kRunKey, kRunValue, windowsDir + "MCARDS32.EXE");
  } else if (word == "uninst") {
    // The maker key comes last: until the device key below it is gone it does not count as empty.
    ok = RemoveEntry(store, kTerminalEntry) &&
         RemoveEntry(store, kMouseEntry) && store.DeleteKey(kDeviceKey) &&
         store.DeleteKeyIfEmpty(kMakerKey);
  } else if (word == "autou") {
    ok = store.DeleteValue(kRunKey, kRunValue);
  } else if (word == "uninstm") {
    ok = RemoveEntry(store, kMouseEntry) && store.DeleteKey(kSerialMouseKey);
  } else if (word == "pcsci") {
    if (!ReadAll(readKey, {"KLDREGDSP", "KLDREGUSP", "KLDREGCS"}, v, answer))
      return answer;
    ok = SetEntry(store, kPcscEntry, v[0], v[1]) &&
         store.SetValue(kSerialMouseKey, "Description", v[2]);
  } else if (word == "pcscu") {
    ok = RemoveEntry(store, kPcscEntry);
  } else {
    return "unknown command " + command;
  }
  if (ok) ok = store.Commit();
  return ok ? "OK" : "cannot write the registry";
}

}  // namespace kld::companion
