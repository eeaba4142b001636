// The host's private-profile engine: GetPrivateProfileString and
// WritePrivateProfileString over INI files on the host's disk.
//
// It reads the way Windows does (sections and keys without regard to ASCII
// letter case and to blanks around them, values trimmed and stripped of one
// pair of surrounding quotes, the first of duplicate sections and keys wins)
// but edits line by line: every line an edit does not touch stays byte for
// byte, so comments, blank lines, odd spacing and duplicate keys such as
// device= in [386Enh] survive. A changed or new line takes the file's
// dominant line end (CR LF for a new file).
//
// Every write replaces the file atomically (a new file beside it, flushed,
// renamed over it) under a lock on the file's directory, so a crash never
// leaves half a file, a failed write leaves the old one, two processes never
// lose each other's edits, and a reader (who takes no lock) always sees a
// whole file.
#pragma once

#include <cstdint>
#include <string>

namespace kld::host {

// GetPrivateProfileString semantics on a host file: at most bufferSize - 1
// characters; the default (trailing blanks and one pair of quotes removed)
// when the file, the section or the key is absent or the key line has no "=".
std::string IniGet(const std::string& hostFile, const std::string& section,
                   const std::string& key, const std::string& def,
                   uint32_t bufferSize);

// WritePrivateProfileString semantics: key == nullptr erases the section;
// value == nullptr deletes the key; otherwise sets it, creating the key, the
// section and the file as needed. An edit that changes nothing leaves the
// file untouched. False when the file cannot be read or replaced (the old
// file then stays), when it is read-only, or when a text holds a line break
// or a NUL (it would smuggle extra lines into the file).
bool IniPut(const std::string& hostFile, const std::string& section,
            const char* key, const char* value);

// The same on the file `name` in the folder dirFd (an O_PATH descriptor
// will do), for a caller that has resolved the file's place itself: a link
// there is not followed (a read gives the default, a write is refused), and
// nothing but a regular file is read (opened without blocking, so a FIFO
// cannot hang it). replaced (when given) tells whether the file was
// written, so that the caller knows its folder changed.
std::string IniGetAt(int dirFd, const std::string& name,
                     const std::string& section, const std::string& key,
                     const std::string& def, uint32_t bufferSize);
bool IniPutAt(int dirFd, const std::string& name, const std::string& section,
              const char* key, const char* value, bool* replaced = nullptr);

// The same on file contents in memory, for the file functions and for tests.
std::string IniLookup(const std::string& text, const std::string& section,
                      const std::string& key, const std::string& def,
                      uint32_t bufferSize);

enum class IniEditResult { kUnchanged, kChanged, kRefused };
IniEditResult IniEdit(std::string& text, const std::string& section,
                      const char* key, const char* value);

}  // namespace kld::host
