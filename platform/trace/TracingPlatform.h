// A view over any platform that tells the person who started the program
// why services failed, through the inner platform's UiNotice (standard
// error on the host, the debugger on Windows), while every call and result
// passes through unchanged:
//
// - failed writes (always): a file that could not be created, written,
//   deleted, renamed, replaced, stamped, made or edited, when the system
//   gave a reason a user can act on (permission, a read-only disk, a full
//   disk; not a file that is simply missing), once per file and reason:
//     cannot write C:\WINDOWS\setupkld.exe: Permission denied
//   The run's boxes keep the messages they have ("Not enough space left on
//   your harddisk"); the line says what the system said.
// - every failed call (with the trace setting, KLD_TRACE=1): the service,
//   its arguments, its result and the system's error:
//     trace: DosOpen "C:\WINDOWS\X.DLL" mode 0x40 -> -2: No such file ...
//   Answers that are no failure (a search without a match, a file without
//   attributes or version resource) are not traced.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/Platform.h"

namespace kld::trace {

class TracingPlatform : public Platform {
 public:
  TracingPlatform(Platform& inner, bool traceEveryFailure);
  // Whether the platform's setting KLD_TRACE asks for every failed call.
  static bool Asked(Platform& platform);

#define KLD_PLATFORM_OVERRIDES
#include "platform/PlatformOverrides.inc"
#undef KLD_PLATFORM_OVERRIDES

 private:
  enum class Kind { kQuery, kWrite };
  // After a call that failed: the trace line (when tracing) and, for a
  // write, the note. `what` names the call and its arguments, `result` its
  // result, `file` the file a write was meant for, `verb` what it could not
  // do to it ("write", "delete", ...).
  void Failed(const std::string& what, const std::string& result, Kind kind,
              const std::string& verb, const std::string& file);
  // After a call that did not fail: its error, if it left one, is not
  // told with a later one.
  void Succeeded();
  std::string FileOf(FileHandle file) const;
  // Whether a file or folder is at path, for a failed deletion or rename;
  // keeps the failed call's error for Failed.
  bool There(const std::string& path);

  Platform& inner_;
  const bool traceEveryFailure_;
  std::map<FileHandle, std::string> openFiles_;  // for the notes of writes
  std::set<std::string> noted_;                  // "file\nreason" told once
  SystemError pending_;  // the failed call's error, taken by There()
};

}  // namespace kld::trace
