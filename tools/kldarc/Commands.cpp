#include "tools/kldarc/Commands.h"

#include <utime.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

#include "archive/AppCheck.h"
#include "archive/ArchiveWriter.h"
#include "archive/Extraction.h"
#include "archive/Layout.h"
#include "install/FileTable.h"
#include "run/Release.h"
#include "support/DateTime.h"
#include "szdd/Szdd.h"
#include "tools/kldarc/SetupFile.h"

namespace kld::kldarc {

namespace fs = std::filesystem;

namespace {

const uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

bool Load(const std::string& path, std::string& bytes, std::ostream& err) {
  if (!ReadHostFile(path, bytes)) {
    err << "kldarc: cannot read " << path << "\n";
    return false;
  }
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
    err << "kldarc: " << path << " is too large for a setup file\n";
    return false;
  }
  return true;
}

std::string Ratio(size_t packed, int64_t expanded) {
  if (expanded <= 0) return "-";
  char text[32];
  std::snprintf(
      text, sizeof text, "%.1f%%",
      100.0 * static_cast<double>(packed) / static_cast<double>(expanded));
  return text;
}

std::string Padded(const std::string& text, size_t width, bool right) {
  if (text.size() >= width) return text;
  std::string pad(width - text.size(), ' ');
  return right ? pad + text : text + pad;
}

bool IdsAgree(const SetupView& view) {
  return !view.storedId.empty() && view.storedId == view.computedId;
}

// A file of the data folder by its table name: the exact name first, else
// one that differs in letter case only, as on a Windows disk.
bool FindPayload(const fs::path& folder, const std::string& name,
                 fs::path& found) {
  std::error_code ec;
  if (fs::is_regular_file(folder / name, ec)) {
    found = folder / name;
    return true;
  }
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(uint8_t(c)));
    return s;
  };
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    if (e.is_regular_file(ec) &&
        upper(e.path().filename().string()) == upper(name)) {
      found = e.path();
      return true;
    }
  }
  return false;
}

// The release stamp as local time on the output file.
bool StampVersion(const std::string& path) {
  const DosStamp stamp = run::ReleaseFileStamp();
  std::tm local = {};
  local.tm_year = static_cast<int>((stamp >> 25) & 0x7F) + 80;
  local.tm_mon = static_cast<int>((stamp >> 21) & 0x0F) - 1;
  local.tm_mday = static_cast<int>((stamp >> 16) & 0x1F);
  local.tm_hour = static_cast<int>((stamp >> 11) & 0x1F);
  local.tm_min = static_cast<int>((stamp >> 5) & 0x3F);
  local.tm_sec = static_cast<int>(stamp & 0x1F) * 2;
  local.tm_isdst = -1;
  std::time_t when = std::mktime(&local);
  if (when == static_cast<std::time_t>(-1)) return false;
  utimbuf times = {when, when};
  return utime(path.c_str(), &times) == 0;
}

}  // namespace

int ListCommand(const std::string& file, std::ostream& out, std::ostream& err) {
  std::string bytes;
  if (!Load(file, bytes, err)) return kExitFailed;
  SetupView view = ReadSetupFile(bytes);
  out << file << ": " << bytes.size() << " bytes";
  if (view.markerFound) {
    out << ", program image " << view.imageSize << " bytes, "
        << view.entries.size() << " entries";
  }
  out << "\n";
  if (!view.entries.empty()) {
    out << "  " << Padded("name", 14, false) << Padded("packed", 10, true)
        << Padded("expanded", 10, true) << Padded("ratio", 8, true) << "\n";
  }
  for (const EntryView& entry : view.entries) {
    int64_t expanded = DeclaredSize(bytes, entry);
    out << "  " << Padded(entry.name, 14, false)
        << Padded(std::to_string(entry.length), 10, true)
        << Padded(expanded < 0 ? "-" : std::to_string(expanded), 10, true)
        << Padded(Ratio(entry.length, expanded), 8, true) << "\n";
  }
  out << "stored AppCheck ID:   " << view.storedId << "\n"
      << "computed AppCheck ID: " << view.computedId
      << (IdsAgree(view) ? " (agrees)" : " (DIFFERS)") << "\n";
  int result = kExitOk;
  if (!view.problem.empty()) {
    err << "kldarc: " << file << ": " << view.problem << "\n";
    result = kExitFailed;
  }
  if (!IdsAgree(view)) {
    err << "kldarc: " << file << ": the AppCheck ID does not match\n";
    result = kExitFailed;
  }
  return result;
}

int VerifyCommand(const std::string& file, std::ostream& out,
                  std::ostream& err) {
  std::string bytes;
  if (!Load(file, bytes, err)) return kExitFailed;
  SetupView view = ReadSetupFile(bytes);
  if (!IdsAgree(view)) {
    err << "kldarc: " << file << ": the AppCheck ID does not match (stored \""
        << view.storedId << "\", computed \"" << view.computedId << "\")\n";
    return kExitFailed;
  }
  if (!view.problem.empty()) {
    err << "kldarc: " << file << ": " << view.problem << "\n";
    return kExitFailed;
  }
  for (const EntryView& entry : view.entries) {
    std::vector<uint8_t> expanded;
    szdd::ExpandStatus status =
        szdd::Expand(Bytes(bytes) + entry.dataOffset, entry.length, expanded);
    if (status != szdd::ExpandStatus::kOk &&
        status != szdd::ExpandStatus::kNotSzdd) {
      err << "kldarc: " << file << ": entry " << entry.name
          << " does not expand\n";
      return kExitFailed;
    }
  }
  out << file << ": OK (" << view.entries.size() << " entries, AppCheck ID "
      << view.storedId << ")\n";
  return kExitOk;
}

int ExtractCommand(const std::string& file, const std::string& directory,
                   std::ostream& out, std::ostream& err) {
  std::string bytes;
  if (!Load(file, bytes, err)) return kExitFailed;
  SetupView view = ReadSetupFile(bytes);
  if (!view.markerFound) {
    err << "kldarc: " << file << ": " << view.problem << "\n";
    return kExitFailed;
  }
  std::error_code ec;
  fs::create_directories(directory, ec);
  if (!fs::is_directory(directory, ec)) {
    err << "kldarc: cannot create the directory " << directory << "\n";
    return kExitFailed;
  }
  int result = kExitOk;
  for (const EntryView& entry : view.entries) {
    if (!archive::IsPlainFileName(entry.name)) {
      err << "kldarc: refused entry \"" << entry.name
          << "\": not a plain file name\n";
      result = kExitFailed;
      continue;
    }
    std::vector<uint8_t> expanded;
    const uint8_t* data = Bytes(bytes) + entry.dataOffset;
    szdd::ExpandStatus status = szdd::Expand(data, entry.length, expanded);
    if (status == szdd::ExpandStatus::kNotSzdd) {
      expanded.assign(data, data + entry.length);  // stored as it was
    } else if (status != szdd::ExpandStatus::kOk) {
      err << "kldarc: entry " << entry.name << " does not expand\n";
      result = kExitFailed;
      continue;
    }
    fs::path target = fs::path(directory) / entry.name;
    if (!WriteHostFile(target.string(),
                       std::string(expanded.begin(), expanded.end()))) {
      err << "kldarc: cannot write " << target.string() << "\n";
      result = kExitFailed;
      continue;
    }
    out << "  expand: " << target.string() << "\n";
  }
  if (!view.problem.empty()) {
    err << "kldarc: " << file << ": " << view.problem << "\n";
    result = kExitFailed;
  }
  return result;
}

int BuildCommand(const std::string& image, const std::string& dataDirectory,
                 const std::string& output, std::ostream& out,
                 std::ostream& err) {
  std::string program;
  if (!Load(image, program, err)) return kExitFailed;
  // The reader takes the first marker: an image that holds one, or ends in
  // a beginning of one, would hide the archive behind it.
  const std::string marker = archive::BuildExpandMarker();
  int k = 1;
  if (archive::ScanForMarker(marker, Bytes(program),
                             static_cast<int32_t>(program.size()), k) >= 0) {
    err << "kldarc: " << image
        << " already carries an archive (it holds the expand marker); "
           "build from the plain program file\n";
    return kExitFailed;
  }
  size_t tail = program.size() < 13 ? program.size() : 13;
  if (program.find(marker[0], program.size() - tail) != std::string::npos) {
    err << "kldarc: " << image
        << " ends in the first marker byte; the archive behind it would not "
           "be found\n";
    return kExitFailed;
  }

  std::vector<archive::ArchiveEntry> entries;
  for (int row = 0; row <= install::kInstallFileTableHigh; ++row) {
    const CountedString name = install::kInstallFileTable[row].name;
    fs::path source;
    std::string data;
    if (!FindPayload(dataDirectory, name.str(), source)) {
      err << "kldarc: payload file missing: "
          << (fs::path(dataDirectory) / name.str()).string() << "\n";
      return kExitFailed;
    }
    if (!Load(source.string(), data, err)) return kExitFailed;
    archive::ArchiveEntry entry;
    entry.name = name;
    entry.data = szdd::Compress(Bytes(data), data.size(), 0);
    out << "  compress: " << source.string() << " (" << data.size() << " -> "
        << entry.data.size() << " bytes)\n";
    entries.push_back(std::move(entry));
  }
  std::string setup = archive::SetupFileBytes(program, entries);
  if (!WriteHostFile(output, setup)) {
    err << "kldarc: cannot write " << output << "\n";
    return kExitFailed;
  }
  if (!StampVersion(output)) {
    err << "kldarc: cannot set the date of " << output << "\n";
    return kExitFailed;
  }
  out << output << ": " << setup.size() << " bytes, " << entries.size()
      << " entries, AppCheck ID "
      << setup.substr(setup.size() - archive::kAppCheckLineLength, 16) << "\n";
  return kExitOk;
}

}  // namespace kld::kldarc
