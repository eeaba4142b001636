/*
 * Keeps registry entries in memory as key, value name and text, filled from a REGEDIT4 file at
 * construction and written back by Commit. Edits change only the map, so nothing reaches the disk
 * before Commit. Keys are held without the root prefix, which Load strips and Text adds again. If
 * an existing file cannot be read, loaded_ turns false and edits and Commit refuse, so its
 * contents are not overwritten.
 */
#include "companion/RegistryFile.h"

#include <vector>

#include "support/FileHelpers.h"
#include "support/ScopedFile.h"

namespace kld::companion {
namespace {

constexpr const char* kRoot = "HKEY_LOCAL_MACHINE\\";

// Leaves pos just past the closing quote: for "a\"b"=... it returns a"b with pos 6, at the equals
// sign. Without a closing quote pos ends beyond the text, so callers check it before indexing.
std::string Unquote(const std::string& text, size_t& pos) {
  // text[pos] is the opening quote.
  std::string out;
  for (++pos; pos < text.size() && text[pos] != '"'; ++pos) {
    if (text[pos] == '\\' && pos + 1 < text.size()) ++pos;
    out += text[pos];
  }
  ++pos;
  return out;
}

}  // namespace

// The reverse of Unquote: C:\A is written as "C:\\A".
std::string RegQuote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

RegistryFile::RegistryFile(Platform& platform, const CountedString& path)
    : platform_(platform), path_(path) {
  Load();
}

void RegistryFile::Load() {
  if (!FileExists(platform_, path_)) return;
  std::vector<uint8_t> data;
  if (!ReadWholeFile(platform_, path_, data)) {
    loaded_ = false;
    return;
  }
  const std::string bytes(data.begin(), data.end());
  std::string key;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      key = line.substr(1, line.size() - 2);
      if (key.compare(0, std::string(kRoot).size(), kRoot) == 0)
        key = key.substr(std::string(kRoot).size());
      // Creates the key even if no values follow, so an empty key survives a rewrite.
      keys_[key];
    } else if (!key.empty() && !line.empty() && line[0] == '"') {
      size_t pos = 0;
      std::string name = Unquote(line, pos);
      // Only quoted string values are taken; a line such as "x"=dword:1 is passed over.
      if (pos < line.size() && line[pos] == '=' && pos + 1 < line.size() &&
          line[pos + 1] == '"') {
        pos += 1;
        keys_[key][name] = Unquote(line, pos);
      }
    }
  }
}

bool RegistryFile::SetValue(const std::string& key, const std::string& name,
                            const std::string& value) {
  if (!loaded_) return false;
  keys_[key][name] = value;
  return true;
}

bool RegistryFile::DeleteKey(const std::string& key) {
  if (!loaded_) return false;
  for (auto it = keys_.begin(); it != keys_.end();) {
    // The backslash test limits this to real subkeys: deleting ...\KLDSCARD leaves ...\KLDSCARD
    // Mouse alone.
    bool below = it->first.size() > key.size() &&
                 it->first.compare(0, key.size(), key) == 0 &&
                 it->first[key.size()] == '\\';
    if (it->first == key || below)
      it = keys_.erase(it);
    else
      ++it;
  }
  return true;
}

bool RegistryFile::DeleteKeyIfEmpty(const std::string& key) {
  if (!loaded_) return false;
  auto it = keys_.find(key);
  // A key that is absent or still has values is no failure; false is kept for a file that could
  // not be loaded.
  if (it == keys_.end() || !it->second.empty()) return true;
  std::string prefix = key + "\\";
  for (const auto& [other, values] : keys_)
    if (other.compare(0, prefix.size(), prefix) == 0) return true;
  keys_.erase(it);
  return true;
}

bool RegistryFile::DeleteValue(const std::string& key,
                               const std::string& name) {
  if (!loaded_) return false;
  auto it = keys_.find(key);
  if (it != keys_.end()) {
    it->second.erase(name);
    // A key that has no values left is dropped, so Text writes no bare heading for it.
    if (it->second.empty()) keys_.erase(it);
  }
  return true;
}

std::string RegistryFile::Text() const {
  if (keys_.empty()) return "";
  std::string text = "REGEDIT4\r\n";
  for (const auto& [key, values] : keys_) {
    text += "\r\n[" + std::string(kRoot) + key + "]\r\n";
    for (const auto& [name, value] : values)
      text += RegQuote(name) + "=" + RegQuote(value) + "\r\n";
  }
  return text;
}

bool RegistryFile::Commit() {
  if (!loaded_) return false;
  std::string text = Text();
  // With no keys left the file itself is removed, and one that never existed counts as done.
  if (text.empty())
    return !FileExists(platform_, path_) || FileRemove(platform_, path_);
  // Written beside, then put in place in one step.
  CountedString temp = path_.Cut(path_.size() - 1) + "$";
  std::string oemTemp, oemPath;
  if (!OemPath(platform_, temp, oemTemp) || !OemPath(platform_, path_, oemPath))
    return false;
  ScopedFile file(platform_, platform_.DosCreate(oemTemp));
  if (!file.IsOpen()) return false;
  const int32_t written = platform_.DosWrite(file.Get(), text.data(),
                                             static_cast<int32_t>(text.size()));
  // Closed first: an open file cannot replace another.
  file.Close();
  // A short write skips the replacement, so path_ is only replaced by a complete text.
  if (written != static_cast<int32_t>(text.size()) ||
      !platform_.DosReplace(oemTemp, oemPath)) {
    // Clearing up after a failure that the result reports.
    static_cast<void>(platform_.DosDelete(oemTemp));
    return false;
  }
  return true;
}

}  // namespace kld::companion
