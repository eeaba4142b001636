// Folder listings. A listing of a large folder costs the system a look at
// every entry (under Wine a status call and an attribute read per entry, 3
// ms for a system folder of 800 entries), and a run lists the same folders
// more than once: where a folder's write time follows its entries, a
// listing is kept with that time and handed out again while the folder
// still shows it (Win32Settled.h). FAT keeps no such time for a folder.
#include <windows.h>

#include "platform/win32/Win32Calls.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/Win32Settled.h"
#include "platform/win32/Win32Text.h"

namespace os = kld::win32::os;

namespace kld {

bool Win32Platform::DosListFolder(const std::string& folder,
                                  std::vector<std::string>& names) {
  names.clear();
  std::string path = win32::OemToAnsi(folder);
  while (path.size() > 3 && path.back() == '\\') path.pop_back();
  path = SpelledFolder(path);
  uint64_t written = 0;
  uint64_t before = 0;
  if (win32::KeepsByStamp()) {
    // The clock first, then the folder: a change after the look gives
    // the folder a later time than the one kept.
    before = win32::StampClock();
    const win32::Stamp stamp = win32::StampOf(path);
    if (stamp.attributes & FILE_ATTRIBUTE_DIRECTORY) written = stamp.written;
    auto kept = listings_.find(path);
    if (kept != listings_.end()) {
      if (written != 0 && kept->second.written == written) {
        names = kept->second.names;
        return true;
      }
      listings_.erase(kept);
    }
  }
  std::string pattern = path;
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != ':')
    pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAA data;
  HANDLE search = os::FindFirstFileA(pattern.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) {
    // Missing, a file (Wine calls "file\*" an invalid name, Windows an
    // invalid folder name), or a drive root without entries: no name can
    // be found there. Anything else is a folder that could not be read.
    const DWORD error = os::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_DIRECTORY || error == ERROR_INVALID_NAME;
  }
  do {
    const std::string name = data.cFileName;
    if (name == "." || name == "..") continue;
    names.push_back(win32::AnsiToOem(name));
    // A name that has no short form reports none.
    if (data.cAlternateFileName[0] != '\0')
      names.push_back(win32::AnsiToOem(data.cAlternateFileName));
  } while (os::FindNextFileA(search, &data));
  const bool whole = os::GetLastError() == ERROR_NO_MORE_FILES;
  os::FindClose(search);
  if (!whole) {
    names.clear();
  } else if (win32::Settled(written, before)) {
    listings_[path] = KeptListing{written, names};
  }
  return whole;
}

}  // namespace kld
