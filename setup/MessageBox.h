// The message boxes of a run: every box is owned by the main line, which
// alone talks to the user.
#pragma once

#include <cstdint>

#include "run/Messages.h"
#include "run/RunContext.h"
#include "support/CountedString.h"

namespace kld::setup {

// Message-box styles and button codes.
constexpr uint32_t kMbOk = 0x00;
constexpr uint32_t kMbYesNo = 0x04;
constexpr uint32_t kMbIconStop = 0x10;
constexpr uint32_t kMbIconQuestion = 0x20;
constexpr uint32_t kMbIconInformation = 0x40;
constexpr uint32_t kQuestion = kMbYesNo | kMbIconQuestion;       // 0x24
constexpr uint32_t kErrorReport = kMbOk | kMbIconStop;           // 0x10
constexpr uint32_t kSuccessReport = kMbOk | kMbIconInformation;  // 0x40
constexpr int32_t kIdOk = 1;
constexpr int32_t kIdYes = 6;
constexpr int32_t kIdNo = 7;

// A box without owner window under the run's caption; the button pressed.
int32_t ShowMessageBox(run::RunContext& ctx, const CountedString& text,
                       uint32_t flags);
// Message n of the table in the run's language.
int32_t ShowMessage(run::RunContext& ctx, run::Message n, uint32_t flags);

}  // namespace kld::setup
