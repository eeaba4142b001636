// The one interface between the setup program and the machine it runs on.
//
// Everything the program asks of Windows (files, profiles, message boxes,
// program start, tasks, windows, time, system facts, version resources, LZ
// expansion, code pages) goes through this class. It is made once in main()
// and handed down in the RunContext; nothing reaches for it globally.
//
// Two backends implement it: platform/host (a Windows machine laid out on disk
// as a Wine prefix) and platform/win32 (the real Win32 API). The test kit in
// platform/testkit wraps either one (fake clock, fault injection).
//
// Contract conventions, as for every method below:
// - A "path" is a Windows path on the machine ("C:\WINDOWS\WIN.INI", or
//   relative to the current directory), NUL-free. File services (Dos*) take it
//   in the OEM code page; every other service takes ANSI (Windows-1252).
// - Failures are results, never exceptions: a negative handle (minus the DOS
//   error code), -1 for a failed count or position, false, 0 or "".
// - Results are [[nodiscard]] except where a caller may have no use for one:
//   a close, a message box's or a window's answer, a posted message.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kld {

// Handle of an open file: 0 or more is open; negative is minus a DOS error.
using FileHandle = int32_t;

// DOS error codes that backends report as negative handles.
namespace DosError {
constexpr int32_t kFileNotFound = 2;
constexpr int32_t kPathNotFound = 3;
constexpr int32_t kTooManyOpenFiles = 4;
constexpr int32_t kAccessDenied = 5;
constexpr int32_t kInvalidHandle = 6;
constexpr int32_t kSharingViolation = 32;
}  // namespace DosError

// Message-box styles (buttons in the low 4 bits, the icon above them) and
// the buttons a box returns, as Windows numbers them.
namespace BoxStyle {
constexpr uint32_t kOk = 0x00;
constexpr uint32_t kYesNo = 0x04;
constexpr uint32_t kButtonsMask = 0x0F;
constexpr uint32_t kIconStop = 0x10;
constexpr uint32_t kIconQuestion = 0x20;
constexpr uint32_t kIconInformation = 0x40;
}  // namespace BoxStyle
namespace BoxButton {
constexpr int32_t kOk = 1;
constexpr int32_t kCancel = 2;
constexpr int32_t kYes = 6;
constexpr int32_t kNo = 7;
}  // namespace BoxButton

// DOS access modes of an open: low bits the access, bits 4-6 the sharing.
namespace DosMode {
constexpr int kReadOnly = 0;
constexpr int kWriteOnly = 1;
constexpr int kReadWrite = 2;
constexpr int kCompatibility = 0;
constexpr int kDenyAll = 16;
constexpr int kDenyWrite = 32;
constexpr int kDenyRead = 48;
constexpr int kDenyNone = 64;
}  // namespace DosMode

// DOS file attributes, as find-first reports and masks them.
namespace DosAttr {
constexpr uint8_t kReadOnly = 0x01;
constexpr uint8_t kHidden = 0x02;
constexpr uint8_t kSystem = 0x04;
constexpr uint8_t kVolumeLabel = 0x08;
constexpr uint8_t kDirectory = 0x10;
constexpr uint8_t kArchive = 0x20;
}  // namespace DosAttr

// The changes DosMayChange asks about.
namespace DosChange {
constexpr int kCreate = 0;  // a new file or folder of that name
constexpr int kWrite = 1;   // the existing file written or cut
constexpr int kRemove = 2;  // the existing entry deleted, renamed or replaced
}  // namespace DosChange

// Seek origins.
namespace SeekFrom {
constexpr int kStart = 0;
constexpr int kCurrent = 1;
constexpr int kEnd = 2;
}  // namespace SeekFrom

// One directory entry found by DosFindFirst.
struct FoundEntry {
  std::string name;        // the entry's own name (no directory), OEM
  uint8_t attributes = 0;  // DosAttr bits
  uint32_t stamp = 0;      // DosStamp: date word high, time word low (local)
  uint32_t size = 0;
};

// One running task as the tool-help walk reports it.
struct TaskEntry {
  uint32_t task = 0;       // handle to post messages to
  std::string moduleName;  // module name as the system reports it
};

struct CalendarDate {
  int year = 0;
  int month = 0;
  int day = 0;
};

// An error as the system reported it (Platform::SysLastError).
struct SystemError {
  std::string text;  // the system's own words; "" for no error
  // The error says only that a file or folder is not there, or is there
  // already: what a run asks as often as it fails on it.
  bool notThere = false;
};

// A top-level window; 0 means none.
using WindowHandle = uintptr_t;

class Platform {
 public:
  virtual ~Platform() = default;

  // ---- DOS file services (paths in the OEM code page) ----------------------
  //
  // What another program changes in the machine's folders may be seen only
  // from the next run step on (as if it had come at the step's end). A step
  // ends at every service that hands over to the user or to other programs:
  // boxes, the message queue and waits, programs started or handed over
  // to, the task list and its messages, the tick count, the machine lock.
  // The setup's own changes are seen at once.

  // Opens an existing file with a DOS access mode (DosMode). Returns a handle
  // or minus the DOS error: kFileNotFound, kAccessDenied (read-only file
  // opened for writing, a directory), kSharingViolation (the sharing mode
  // conflicts with another open, including one by another process).
  [[nodiscard]] virtual FileHandle DosOpen(const std::string& path,
                                           int dosMode) = 0;

  // Creates a file with normal attributes, or truncates an existing one to
  // length 0, opened for reading and writing. A read-only or in-use file
  // fails with minus kAccessDenied; a missing directory with kPathNotFound.
  [[nodiscard]] virtual FileHandle DosCreate(const std::string& path) = 0;

  // Reads up to count bytes at the current position. Returns the bytes read
  // (fewer than count only at the end of the file, 0 there) or -1.
  [[nodiscard]] virtual int32_t DosRead(FileHandle file, void* buffer,
                                        int32_t count) = 0;

  // Writes count bytes. Returns the bytes written; fewer than count means the
  // disk is full. -1 for a bad handle or a file not open for writing.
  [[nodiscard]] virtual int32_t DosWrite(FileHandle file, const void* buffer,
                                         int32_t count) = 0;

  // Moves the position (origin: SeekFrom). Returns the new position from the
  // start, or -1 (bad handle, position before the start).
  [[nodiscard]] virtual int32_t DosSeek(FileHandle file, int32_t offset,
                                        int origin) = 0;

  // Closes a handle. False for a handle that is not open.
  virtual bool DosClose(FileHandle file) = 0;

  // Deletes a file. False when it is missing, read-only, a directory, or in
  // use (open or mapped by any process, or a running program's image).
  [[nodiscard]] virtual bool DosDelete(const std::string& path) = 0;

  // Renames or moves a file on one drive. False when the target exists, the
  // source is missing or in use, or the drives differ.
  [[nodiscard]] virtual bool DosRename(const std::string& from,
                                       const std::string& to) = 0;

  // Replaces `to` by `from` in one step (an existing `to` is overwritten), so
  // that a crash leaves either the old or the new file. False when `from` is
  // missing, `to` is read-only or a directory, or either file is in use.
  [[nodiscard]] virtual bool DosReplace(const std::string& from,
                                        const std::string& to) = 0;

  // Gives `to` the permission to run as a program that `from` has, where the
  // machine keeps one apart from the file's name (a host file system); true
  // where it does not (Windows). False when either file is missing.
  virtual bool DosCopyRunBit(const std::string& from,
                             const std::string& to) = 0;

  // Queues a replacement of `to` by `from` for the next start of the system
  // (an existing `to` is then overwritten). False where the system has no
  // such queue.
  [[nodiscard]] virtual bool DosQueueReplaceAtRestart(
      const std::string& from, const std::string& to) = 0;

  // Finds the first entry matching a path whose last part may hold the DOS
  // wildcards * and ?. Entries with the hidden, system, directory or volume
  // attribute are found only when the mask holds that attribute; normal and
  // read-only entries are always found. False when nothing matches.
  [[nodiscard]] virtual bool DosFindFirst(const std::string& pattern,
                                          uint8_t attributeMask,
                                          FoundEntry& found) = 0;

  // The DosAttr bits of the file or folder a path names, or -1 when there
  // is none (it or its folder is missing). The path's last part is a name,
  // without wildcards; the answer is the attributes DosFindFirst reports
  // for that path with every attribute in the mask, in one cheaper call.
  [[nodiscard]] virtual int32_t DosAttributes(const std::string& path) = 0;

  // The names of every entry of a folder (path with or without a trailing
  // backslash): files and folders, hidden and system ones too, but not "."
  // and "..", in no particular order; where the system keeps a second,
  // short name for an entry, that one as well. True with no names when the
  // folder is missing or is a file; false when it is there but cannot be
  // read (names is then empty).
  [[nodiscard]] virtual bool DosListFolder(const std::string& folder,
                                           std::vector<std::string>& names) = 0;

  // Sets the date and time of an open file (a DosStamp in local time).
  [[nodiscard]] virtual bool DosSetStamp(FileHandle file, uint32_t stamp) = 0;

  // Creates one directory (its parent must exist). False on failure.
  [[nodiscard]] virtual bool DosMakeDirectory(const std::string& path) = 0;

  // Today's date in local time.
  [[nodiscard]] virtual CalendarDate DosGetDate() = 0;

  // Whether the machine's own rules would let this program make a change
  // (DosChange) at a path, asked without making it: 0 when nothing is known
  // to refuse it, else minus the DOS error the change would fail with
  // (kAccessDenied: no permission for the folder or file, a read-only
  // drive). A missing folder, sharing and files in use are not asked here
  // (the services themselves tell). 0 where the system cannot tell without
  // trying. A dry run asks, so that it ends as the real run would.
  [[nodiscard]] virtual int32_t DosMayChange(const std::string& path,
                                             int change) = 0;

  // The bytes this program may still write to the drive that holds a path
  // (its folder when the path itself is missing); -1 when unknown.
  [[nodiscard]] virtual int64_t DosFreeSpace(const std::string& path) = 0;

  // ---- Private profiles (ANSI) ----------------------------------------------

  // GetPrivateProfileString: the value of key in section of file, or the
  // default; at most bufferSize - 1 characters. Sections and keys match
  // without regard to letter case.
  [[nodiscard]] virtual std::string ProfileGet(const std::string& file,
                                               const std::string& section,
                                               const std::string& key,
                                               const std::string& defaultValue,
                                               uint32_t bufferSize) = 0;

  // WritePrivateProfileString: key == nullptr erases the whole section;
  // value == nullptr deletes the key; otherwise sets it, creating section,
  // key and file as needed. The write has reached the file when this returns.
  [[nodiscard]] virtual bool ProfilePut(const std::string& file,
                                        const std::string& section,
                                        const char* key, const char* value) = 0;

  // ---- User interface
  // ---------------------------------------------------------

  // A modal message box without owner window. Returns the button code
  // (IDOK 1, IDYES 6, IDNO 7) or 0 when no box could be shown or answered.
  virtual int32_t UiMessageBox(const std::string& text,
                               const std::string& caption, uint32_t flags) = 0;

  // A top-level window by class and/or title (empty = any). 0 when none.
  [[nodiscard]] virtual WindowHandle UiFindWindow(const std::string& className,
                                                  const std::string& title) = 0;

  // Sends a message and waits until the window has processed it.
  virtual intptr_t UiSendMessage(WindowHandle window, uint32_t message,
                                 uintptr_t wParam, intptr_t lParam) = 0;

  // Takes one queued message of this program, translates and dispatches it.
  // False when the queue was empty.
  [[nodiscard]] virtual bool UiPumpOne() = 0;

  // Blocks until a message arrives for this program or milliseconds pass. A
  // backend without a message queue simply sleeps.
  virtual void UiWaitForMessage(uint32_t milliseconds) = 0;

  // One line (ANSI, no line end) for the person who started the program,
  // apart from the boxes and the log: a word it ignored, why a service
  // failed. The host writes it to standard error; Windows gives the program
  // no console and hands it to a debugger (OutputDebugString), which Wine
  // shows with WINEDEBUG=+debugstr.
  virtual void UiNotice(const std::string& line) = 0;

  // ---- Programs and tasks
  // ------------------------------------------------------

  // Starts a command line (program, blank, arguments) with a show mode and
  // does not wait. Above 31 means started; 0 to 31 is an error code.
  [[nodiscard]] virtual uint32_t ProgramStart(const std::string& commandLine,
                                              int showMode) = 0;

  // Starts a command line as ProgramStart does, to run in this program's
  // place. Where the system can (the host), the started program takes this
  // process over, with its standard streams and the exit code it ends with,
  // and the call does not return; it returns 0 to 31 (as ProgramStart) when
  // nothing could be started. Where it cannot (Windows), the program is
  // started alongside exactly as by ProgramStart, with its result.
  [[nodiscard]] virtual uint32_t ProgramHandOver(const std::string& commandLine,
                                                 int showMode) = 0;

  // Every running task of the machine, in the order of the task list.
  [[nodiscard]] virtual std::vector<TaskEntry> TaskList() = 0;

  // Posts a message to a task's queue (WM_QUIT ends a well-behaved task).
  virtual bool TaskPostMessage(uint32_t task, uint32_t message,
                               uintptr_t wParam, intptr_t lParam) = 0;

  // ---- System facts
  // --------------------------------------------------------------

  // Milliseconds since the system started (wraps at 2^32).
  [[nodiscard]] virtual uint32_t SysTickCount() = 0;

  // The Windows directory (ANSI), as the system reports it, without a
  // trailing backslash unless it is a drive root.
  [[nodiscard]] virtual std::string SysWindowsDirectory() = 0;

  // The Windows version word: low byte major, high byte minor.
  [[nodiscard]] virtual uint16_t SysVersion() = 0;

  // Full path of the running program's own file, in the OEM code page.
  [[nodiscard]] virtual std::string SysModulePath() = 0;

  // The command line after the program name (ANSI).
  [[nodiscard]] virtual std::string SysCommandTail() = 0;

  // Takes the machine-wide lock that lets one setup at a time change the
  // machine, waiting as long as another program holds it (the message
  // queue stays served meanwhile), and holds it until this program ends. A
  // holder that ends without letting go, killed for instance, leaves it
  // free. True once held, at once when this program holds it already.
  // False when the lock cannot be had (its place is taken by something that
  // is no lock, or it cannot be made): the machine is not one a run may
  // change, as another setup could change it unseen beside the run, and the
  // platform has told the user why where it can (on the host, standard
  // error).
  [[nodiscard]] virtual bool SysLockMachine() = 0;
  // Whether SysLockMachine could hold the lock, asked without taking it,
  // waiting for it or making anything; false (said as SysLockMachine says
  // it) where SysLockMachine would fail. A dry run asks, so that it ends as
  // the real run would.
  [[nodiscard]] virtual bool SysMayLockMachine() = 0;

  // Why the service called last failed, as the system said it: the error
  // its last failing system call left (errno on the host, GetLastError on
  // Windows); an empty text when none failed. Each answer forgets the
  // error, so that the next one tells only of what came after. A service
  // that fails by a rule of its own (a read-only attribute, a file in use,
  // a link out of the drive) leaves no system error.
  [[nodiscard]] virtual SystemError SysLastError() = 0;

  // ---- Work on several processors ------------------------------------------

  // How many jobs RunConcurrently can run at the same time to some use: the
  // processors the program may use, at least 1.
  virtual unsigned SysProcessorCount() = 0;

  // Calls job(0) ... job(count - 1) and returns when every call has
  // returned. The calls run at the same time, job 0 on the calling thread
  // and the others on threads the platform keeps for this; where there are
  // none (or no more can be made), the rest run one after another on the
  // calling thread. Jobs call no service of the platform, and a job never
  // waits for one that has not started.
  virtual void RunConcurrently(unsigned count,
                               const std::function<void(unsigned)>& job) = 0;

  // A setting of the program's environment (the environment variable of
  // that name) as the system keeps it: ANSI on Windows, the host's own bytes
  // on the host (a host path stays one); "" when it is not set.
  [[nodiscard]] virtual std::string SysSetting(const std::string& name) = 0;

  // The language identifier the system reports for its user
  // (GetUserDefaultLangID: 0x0407 German, 0x0409 US English ...); 0 when it
  // reports none it knows.
  [[nodiscard]] virtual uint16_t SysUserLanguage() = 0;

  // True when the system is Wine (its files, WIN.INI among them, are then
  // Wine's own and say nothing of the user's language). On Windows the
  // system tells; on the host, a machine is Wine's when it is a prefix with
  // a registry of its own (system.reg or user.reg beside drive_c).
  [[nodiscard]] virtual bool SysIsWine() = 0;

  // ---- Version resources (paths ANSI)
  // ------------------------------------------

  // Size of a file's version information; 0 when it has none or is missing.
  [[nodiscard]] virtual uint32_t VerInfoSize(const std::string& path) = 0;

  // Reads the version information into buffer (size from VerInfoSize).
  [[nodiscard]] virtual bool VerInfoRead(const std::string& path, uint32_t size,
                                         void* buffer) = 0;

  // VerQueryValue on a block read by VerInfoRead: "\" gives the fixed file
  // information, "\VarFileInfo\Translation" the translation entries.
  [[nodiscard]] virtual bool VerQuery(const void* block,
                                      const std::string& subBlock,
                                      const void*& value, uint32_t& length) = 0;

  // ---- LZ expansion
  // ----------------------------------------------------------------

  // LZInit on an open file: a handle for LzCopy/LzClose (negative on
  // failure, for instance a damaged SZDD header).
  [[nodiscard]] virtual int32_t LzInit(FileHandle source) = 0;

  // CopyLZFile: expands (SZDD) or copies (other data) into target. Returns
  // the bytes written, negative on failure (damaged or cut data).
  [[nodiscard]] virtual int32_t LzCopy(int32_t lzSource, FileHandle target) = 0;

  // LZClose: releases an LZ handle or closes a plain file handle.
  virtual void LzClose(int32_t handle) = 0;

  // ---- Code pages
  // --------------------------------------------------------------------

  [[nodiscard]] virtual std::string CpAnsiToOem(const std::string& text) = 0;
  [[nodiscard]] virtual std::string CpOemToAnsi(const std::string& text) = 0;
  // ANSI upper-casing as the platform does it (CharUpperBuff).
  [[nodiscard]] virtual std::string CpAnsiUpper(const std::string& text) = 0;
};

}  // namespace kld
