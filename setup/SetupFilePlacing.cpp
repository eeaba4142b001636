#include "setup/SetupFilePlacing.h"

#include <utility>

#include "install/FileTable.h"
#include "run/Messages.h"
#include "run/Release.h"
#include "run/SetupLog.h"
#include "setup/MessageBox.h"
#include "support/Text.h"

namespace kld::setup {

namespace {

CountedString WordZero(const run::RunContext& ctx) {
  return ctx.words.empty() ? CountedString() : ctx.words[0];
}

// The setup file in the Windows directory is what every later step reads.
// Started under the build name, the setup file beside it is the one placed.
// Empty when the running file is that setup file already.
CountedString SetupFileSource(const run::RunContext& ctx) {
  CountedString source = WordZero(ctx);
  if (UpperText(NamePart(source)) == UpperText(run::kBuildFileName)) {
    source = ctx.programDir + run::kSetupFileName;
  }
  if (UpperText(source) == UpperText(run::SetupFilePath(ctx))) return "";
  return source;
}

}  // namespace

std::vector<CountedString> RequiredEntries() {
  std::vector<CountedString> names;
  for (int row = 0; row <= install::kInstallFileTableHigh; ++row) {
    names.emplace_back(install::kInstallFileTable[row].name);
  }
  return names;
}

bool JudgeSetupFileSource(run::RunContext& ctx, Placing& placing) {
  placing.source = SetupFileSource(ctx);
  if (placing.source.empty()) return true;
  placing.scan = archive::ScanSetupFile(ctx.platform, placing.source);
  if (!placing.scan.read) return true;
  // The digest proves the bytes are the ones shipped; the walk that they
  // hold every file whole. Either would replace the good copy that the
  // uninstall entries start with one that cannot install.
  CountedString damage;
  if (!placing.scan.idAgrees) {
    damage = "damaged setup file not placed: " + placing.source;
  } else {
    const std::vector<CountedString> found =
        archive::ArchiveDamage(placing.scan.walk, RequiredEntries());
    if (!found.empty()) damage = found.front();
  }
  if (damage.empty()) return true;
  placing.source = "";
  placing.scan = archive::SetupFileScan();
  if (run::HasSwitch(ctx, "compress")) return true;
  LogError(ctx, run::kErrSetupFileCorrupted, damage);
  ShowMessage(ctx, run::kMsgSetupFileCorrupted, kErrorReport);
  return false;
}

void PlaceSetupFile(run::RunContext& ctx, Placing& placing) {
  if (placing.source.empty()) return;
  const CountedString target = run::SetupFilePath(ctx);
  if (placing.scan.read) {
    placing.placed =
        CopyLogged(ctx, placing.source, placing.scan.bytes, target);
  } else {
    // Missing, or not to be opened or read: a copy that cannot be made.
    run::LogCopyFailed(ctx, placing.source, target);
  }
  // What was judged of them stays; the bytes are on disk now.
  placing.scan.bytes = RawBytes();
  if (!placing.placed) ShowMessage(ctx, run::kMsgNotEnoughSpace, kErrorReport);
}

archive::SetupFileScan PlacedSetupFile(run::RunContext& ctx, Placing& placing) {
  // The copy wrote exactly the bytes judged and took the setup file's place
  // in one step. Nothing of this run writes that file again: a file put
  // back from a work name only goes where no file is.
  archive::SetupFileScan scan =
      placing.placed
          ? std::move(placing.scan)
          : archive::ScanSetupFile(ctx.platform, run::SetupFilePath(ctx));
  placing.scan = archive::SetupFileScan();
  scan.bytes = RawBytes();
  return scan;
}

}  // namespace kld::setup
