/*
 * Checks the answers and registry changes of Register against a store held in memory, without
 * files or other processes. Each call gets a command word, a reader for the setup's keys, the
 * Windows directory and the store; the tests then compare the returned text and look into the
 * store's map. The first test installs and uninstalls on one store, so its calls build on each
 * other. The second covers missing keys, an unknown command and a store that refuses writes.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "companion/Registration.h"

namespace kld::companion {
namespace {

// A registry in memory: key -> name -> value.
class MemoryStore : public RegistryStore {
 public:
  bool SetValue(const std::string& key, const std::string& name,
                const std::string& value) override {
    // Only setting a value fails under this flag; the deletions and Commit still report success.
    if (failWrites) return false;
    keys[key][name] = value;
    return true;
  }
  bool DeleteKey(const std::string& key) override {
    // Takes the key and everything below it. The added backslash protects neighbours: deleting
    // Software\A also removes Software\A\B but leaves Software\AB. erase returns the next
    // iterator, which keeps the loop valid.
    for (auto it = keys.begin(); it != keys.end();)
      it = (it->first == key || it->first.rfind(key + "\\", 0) == 0)
               ? keys.erase(it)
               : std::next(it);
    return true;
  }
  bool DeleteKeyIfEmpty(const std::string& key) override {
    auto it = keys.find(key);
    // A key that still has values stays, and an unknown key is no error; both report success.
    if (it != keys.end() && it->second.empty()) keys.erase(it);
    return true;
  }
  bool DeleteValue(const std::string& key, const std::string& name) override {
    auto it = keys.find(key);
    // Removing the last value leaves the key behind with an empty map.
    if (it != keys.end()) it->second.erase(name);
    return true;
  }
  // Changes land in the map at once, so nothing is left to write.
  bool Commit() override { return true; }

  std::map<std::string, std::map<std::string, std::string>> keys;
  bool failWrites = false;
};

const std::map<std::string, std::string> kInstallKeys = {
    {"KLDREGDS", "QUADRELLO - terminal driver"},
    {"KLDREGDSM", "QUADRELLO - mouse driver"},
    {"KLDREGUS", "C:\\WINDOWS\\setupkld.exe uninstall scn=QUADRELLO"},
    {"KLDREGUSM",
     "C:\\WINDOWS\\setupkld.exe uninstall scn=QUADRELLO onlymouse"},
    {"KLDREGCS", "Serial mousedevice attached to QUADRELLO"},
    {"KLDREGDSP", "QUADRELLO - PC/SC driver"},
    {"KLDREGUSP", "C:\\WINDOWS\\setupkld.exe uninstall onlypcsc scn=QUADRELLO"},
};

// The lambda owns a copy of the map, so the reader outlives a temporary argument such as
// ReaderOf({}). An absent key reads as an empty string, which Register answers as missing.
KeyReader ReaderOf(std::map<std::string, std::string> keys) {
  return [keys](const std::string& key) {
    auto it = keys.find(key);
    return it == keys.end() ? std::string() : it->second;
  };
}

std::string Entry(const char* entry) {
  return std::string(kUninstallRoot) + entry;
}

TEST(Registration, InstallThenUninstallLeavesNothing) {
  MemoryStore store;
  KeyReader keys = ReaderOf(kInstallKeys);
  EXPECT_EQ(Register("inst", keys, "C:\\WINDOWS\\", store), "OK");
  // The capitals check that the case of the command word does not matter.
  EXPECT_EQ(Register("AUTOI", keys, "C:\\WINDOWS\\", store), "OK");
  EXPECT_EQ(Register("pcsci", keys, "C:\\WINDOWS\\", store), "OK");
  // Indexing creates an empty value where none exists, so a missing entry shows up as a failed
  // comparison.
  EXPECT_EQ(store.keys[Entry(kTerminalEntry)]["DisplayName"],
            "QUADRELLO - terminal driver");
  EXPECT_EQ(store.keys[Entry(kMouseEntry)]["UninstallString"],
            kInstallKeys.at("KLDREGUSM"));
  EXPECT_EQ(store.keys[Entry(kPcscEntry)]["DisplayName"],
            "QUADRELLO - PC/SC driver");
  EXPECT_EQ(store.keys[kSerialMouseKey]["Description"],
            "Serial mousedevice attached to QUADRELLO");
  // The expected path is the directory passed in, including its closing backslash, plus the
  // program name.
  EXPECT_EQ(store.keys[kRunKey][kRunValue], "C:\\WINDOWS\\MCARDS32.EXE");

  // Uninstall commands get no keys: they remove what belongs to them.
  KeyReader none = ReaderOf({});
  // The mouse entry is removed and checked before "uninst", which takes that entry away too and
  // would hide a failure here.
  EXPECT_EQ(Register("uninstm", none, "C:\\WINDOWS\\", store), "OK");
  // count is used because indexing would create the very key that must be gone.
  EXPECT_FALSE(store.keys.count(Entry(kMouseEntry)));
  EXPECT_EQ(Register("pcscu", none, "C:\\WINDOWS\\", store), "OK");
  EXPECT_EQ(Register("uninst", none, "C:\\WINDOWS\\", store), "OK");
  EXPECT_EQ(Register("autou", none, "C:\\WINDOWS\\", store), "OK");
  // Keys may remain as long as they hold no values, as after a DeleteValue.
  for (const auto& [key, values] : store.keys)
    EXPECT_TRUE(values.empty()) << key;
}

TEST(Registration, BadInputIsAnswered) {
  MemoryStore store;
  std::map<std::string, std::string> partial = kInstallKeys;
  // The terminal driver's keys are still present, so writing entries before checking all keys
  // would leave something in the store.
  partial.erase("KLDREGUSM");
  EXPECT_EQ(Register("inst", ReaderOf(partial), "C:\\WINDOWS\\", store),
            "missing KLDREGUSM");
  EXPECT_TRUE(store.keys.empty()) << "nothing is written before the check";
  EXPECT_EQ(Register("pcsci", ReaderOf({}), "C:\\WINDOWS\\", store),
            "missing KLDREGDSP");
  EXPECT_EQ(Register("frobnicate", ReaderOf({}), "C:\\WINDOWS\\", store),
            "unknown command frobnicate");
  // The full set of keys gets past the missing-key check, so the failure comes from the store.
  store.failWrites = true;
  EXPECT_EQ(Register("inst", ReaderOf(kInstallKeys), "C:\\WINDOWS\\", store),
            "cannot write the registry");
}

}  // namespace
}  // namespace kld::companion
