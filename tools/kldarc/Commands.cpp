#include "tools/kldarc/Commands.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "archive/ArchiveWriter.h"
#include "archive/Layout.h"
#include "install/FileTable.h"
#include "run/Release.h"
#include "support/DateTime.h"
#include "support/Text.h"
#include "szdd/Szdd.h"
#include "tools/kldarc/HostIo.h"
#include "tools/kldarc/SetupFile.h"

namespace kld::kldarc {

namespace fs = std::filesystem;

namespace {

// The encoder's jobs on threads of their own, one per job and round: a
// build compresses a few dozen files, so starting threads costs nothing
// that counts. The output is the same as on one thread.
class ThreadJobs : public szdd::JobRunner {
 public:
  unsigned Width() override {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
  }
  void Run(unsigned count, const std::function<void(unsigned)>& job) override {
    std::vector<std::thread> threads;
    threads.reserve(count > 0 ? count - 1 : 0);
    std::vector<unsigned> here;  // jobs no thread could be started for
    for (unsigned i = 1; i < count; ++i) {
      try {
        threads.emplace_back(job, i);
      } catch (const std::system_error&) {
        here.push_back(i);
      }
    }
    if (count > 0) job(0);
    for (unsigned i : here) job(i);
    for (std::thread& t : threads) t.join();
  }
};

const uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

bool Load(const std::string& path, std::string& bytes, std::ostream& err) {
  std::string problem;
  if (!ReadRegularFile(path, kMaxInputSize, bytes, problem)) {
    err << "kldarc: cannot read " << Printable(path) << ": " << problem << "\n";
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

// The release stamp as local time, for the date of a built file.
std::optional<std::time_t> ReleaseTime() {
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
  if (when == static_cast<std::time_t>(-1)) return std::nullopt;
  return when;
}

void PrintDamage(const std::string& file,
                 const std::vector<std::string>& damage, std::ostream& err) {
  for (const std::string& problem : damage) {
    err << "kldarc: " << Printable(file) << ": " << problem << "\n";
  }
}

std::string Shown(const Options& options, const std::string& name) {
  return Printable((fs::path(options.directory) / name).string());
}

}  // namespace

int RunCommand(const Options& options, std::ostream& out, std::ostream& err) {
  switch (options.command) {
    case Command::kHelp:
      out << HelpText();
      return kExitOk;
    case Command::kVersion:
      out << VersionText();
      return kExitOk;
    case Command::kBuild:
      return BuildCommand(options, out, err);
    case Command::kList:
    case Command::kVerify:
    case Command::kExtract:
      break;
  }
  std::string bytes;
  if (!Load(options.file, bytes, err)) return kExitFailed;
  const SetupView view = ReadSetupFile(bytes);
  if (options.command == Command::kList) {
    return ListSetupFile(options.file, bytes, view, options, out, err);
  }
  if (options.command == Command::kVerify) {
    return VerifySetupFile(options.file, bytes, view, options, out, err);
  }
  return ExtractSetupFile(options.file, bytes, view, options, out, err);
}

int ListSetupFile(const std::string& file, const std::string& bytes,
                  const SetupView& view, const Options& options,
                  std::ostream& out, std::ostream& err) {
  if (options.quiet) {
    for (const EntryView& entry : view.entries) {
      out << Printable(entry.name) << "\n";
    }
  } else {
    out << Printable(file) << ": " << bytes.size() << " bytes";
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
      out << "  " << Padded(Printable(entry.name), 14, false)
          << Padded(std::to_string(entry.length), 10, true)
          << Padded(expanded < 0 ? "-" : std::to_string(expanded), 10, true)
          << Padded(Ratio(entry.length, expanded), 8, true) << "\n";
    }
    out << "stored AppCheck ID:   " << Printable(view.storedId) << "\n"
        << "computed AppCheck ID: " << view.computedId
        << (IdsAgree(view) ? " (agrees)" : " (DIFFERS)") << "\n";
  }
  int result = kExitOk;
  if (!view.problem.empty()) {
    err << "kldarc: " << Printable(file) << ": " << view.problem << "\n";
    result = kExitFailed;
  }
  if (!IdsAgree(view)) {
    err << "kldarc: " << Printable(file)
        << ": the AppCheck ID does not match\n";
    result = kExitFailed;
  }
  return result;
}

int VerifySetupFile(const std::string& file, const std::string& bytes,
                    const SetupView& view, const Options& options,
                    std::ostream& out, std::ostream& err) {
  std::vector<std::string> damage = FindDamage(bytes, view);
  if (!damage.empty()) {
    PrintDamage(file, damage, err);
    return kExitFailed;
  }
  if (!options.quiet) {
    out << Printable(file) << ": OK (" << view.entries.size()
        << " entries, AppCheck ID " << Printable(view.storedId) << ")\n";
  }
  return kExitOk;
}

int ExtractSetupFile(const std::string& file, const std::string& bytes,
                     const SetupView& view, const Options& options,
                     std::ostream& out, std::ostream& err) {
  if (!view.markerFound) {
    err << "kldarc: " << Printable(file) << ": " << view.problem << "\n";
    return kExitFailed;
  }
  std::vector<bool> soundAt;
  std::vector<std::string> damage = FindDamage(bytes, view, &soundAt);
  PrintDamage(file, damage, err);
  if (!damage.empty() && !options.force) {
    err << "kldarc: " << Printable(file)
        << " is damaged; nothing extracted (--force extracts the sound "
           "entries)\n";
    return kExitFailed;
  }
  int result = damage.empty() ? kExitOk : kExitFailed;

  // The entries to write, one per name without regard to letter case: a
  // later entry of a name replaces an earlier one, as in the setup.
  std::map<std::string, size_t> byName;
  std::vector<const EntryView*> chosen;
  for (const EntryView& entry : view.entries) {
    const std::string key = UpperText(entry.name).str();
    bool wanted = options.members.empty();
    for (const std::string& member : options.members) {
      wanted = wanted || UpperText(member).str() == key;
    }
    if (!wanted) continue;
    auto [at, fresh] = byName.emplace(key, chosen.size());
    if (fresh) {
      chosen.push_back(&entry);
    } else {
      chosen[at->second] = &entry;
    }
  }
  bool missing = false;
  for (const std::string& member : options.members) {
    if (!byName.count(UpperText(member).str())) {
      err << "kldarc: " << Printable(file) << ": no entry " << Printable(member)
          << "\n";
      missing = true;
    }
  }
  if (missing) {
    err << "kldarc: nothing extracted\n";
    return kExitFailed;
  }

  // Unplain names and data that does not expand are never written; on a
  // damaged file (--force) they are reported above already.
  std::vector<const EntryView*> sound;
  for (const EntryView* entry : chosen) {
    if (soundAt[static_cast<size_t>(entry - view.entries.data())])
      sound.push_back(entry);
  }

  Folder folder;
  std::string problem;
  if (!folder.Open(options.directory, true, problem)) {
    err << "kldarc: cannot use the directory " << Printable(options.directory)
        << ": " << problem << "\n";
    return kExitFailed;
  }
  // All or nothing: an extraction never stops halfway over an existing
  // file. The write itself refuses a name that appears meanwhile.
  if (!options.force) {
    const EntryView* first = nullptr;
    int taken = 0;
    for (const EntryView* entry : sound) {
      if (NameTaken(folder, entry->name) && !taken++) first = entry;
    }
    if (first) {
      err << "kldarc: " << Shown(options, first->name) << " exists";
      if (taken > 1) err << " (and " << taken - 1 << " more)";
      err << "; nothing extracted (-f replaces existing files)\n";
      return kExitFailed;
    }
  }
  for (const EntryView* entry : sound) {
    std::vector<uint8_t> expanded;
    const uint8_t* data = Bytes(bytes) + entry->dataOffset;
    if (szdd::Expand(data, entry->length, expanded) ==
        szdd::ExpandStatus::kNotSzdd) {
      expanded.assign(data, data + entry->length);  // stored as it was
    }
    if (!WriteInFolder(folder, entry->name, expanded.data(), expanded.size(),
                       options.force, std::nullopt, problem)) {
      err << "kldarc: cannot write " << Shown(options, entry->name) << ": "
          << problem << "\n";
      result = kExitFailed;
      continue;
    }
    if (!options.quiet) {
      out << "  expand: " << Shown(options, entry->name) << "\n";
    }
  }
  return result;
}

int BuildCommand(const Options& options, std::ostream& out, std::ostream& err) {
  const std::string& image = options.image;
  const std::string& dataDirectory = options.data;
  const std::string& output = options.output;
  std::string program;
  if (!Load(image, program, err)) return kExitFailed;
  // The reader takes the first marker: an image that holds one, or ends in
  // a beginning of one, would hide the archive behind it.
  const std::string marker = archive::BuildExpandMarker();
  int k = 1;
  if (archive::ScanForMarker(marker, Bytes(program),
                             static_cast<int32_t>(program.size()), k) >= 0) {
    err << "kldarc: " << Printable(image)
        << " already carries an archive (it holds the expand marker); "
           "build from the plain program file\n";
    return kExitFailed;
  }
  size_t tail = program.size() < 13 ? program.size() : 13;
  if (program.find(marker[0], program.size() - tail) != std::string::npos) {
    err << "kldarc: " << Printable(image)
        << " ends in the first marker byte; the archive behind it would not "
           "be found\n";
    return kExitFailed;
  }

  ThreadJobs jobs;
  std::vector<archive::ArchiveEntry> entries;
  for (int row = 0; row <= install::kInstallFileTableHigh; ++row) {
    const CountedString name = install::kInstallFileTable[row].name;
    fs::path source;
    std::string data;
    if (!FindPayload(dataDirectory, name.str(), source)) {
      err << "kldarc: payload file missing: "
          << Printable((fs::path(dataDirectory) / name.str()).string()) << "\n";
      return kExitFailed;
    }
    if (!Load(source.string(), data, err)) return kExitFailed;
    archive::ArchiveEntry entry;
    entry.name = name;
    entry.data = szdd::Compress(Bytes(data), data.size(), 0, &jobs);
    if (!options.quiet) {
      out << "  compress: " << Printable(source.string()) << " (" << data.size()
          << " -> " << entry.data.size() << " bytes)\n";
    }
    entries.push_back(std::move(entry));
  }
  std::string setup = archive::SetupFileBytes(program, entries);
  const fs::path target(output);
  const std::string parent = target.parent_path().string();
  std::optional<std::time_t> when = ReleaseTime();
  Folder folder;
  std::string problem;
  if (!when) {
    problem = "the release date has no local time";
  } else if (folder.Open(parent.empty() ? "." : parent, false, problem)) {
    WriteInFolder(folder, target.filename().string(), setup.data(),
                  setup.size(), true, when, problem);
  }
  if (!problem.empty()) {
    err << "kldarc: cannot write " << Printable(output) << ": " << problem
        << "\n";
    return kExitFailed;
  }
  if (options.quiet) return kExitOk;
  out << Printable(output) << ": " << setup.size() << " bytes, "
      << entries.size() << " entries, AppCheck ID "
      << setup.substr(setup.size() - archive::kAppCheckLineLength, 16) << "\n";
  return kExitOk;
}

}  // namespace kld::kldarc
