// The message boxes of a run: every box is owned by the main line, which
// alone talks to the user.
#pragma once

#include <cstdint>

#include "run/Messages.h"
#include "run/RunContext.h"
#include "support/CountedString.h"

namespace kld::setup {

// The three kinds of box a run shows: questions go on only with Yes.
constexpr uint32_t kQuestion = BoxStyle::kYesNo | BoxStyle::kIconQuestion;
constexpr uint32_t kErrorReport = BoxStyle::kOk | BoxStyle::kIconStop;
constexpr uint32_t kSuccessReport = BoxStyle::kOk | BoxStyle::kIconInformation;
constexpr int32_t kIdOk = BoxButton::kOk;
constexpr int32_t kIdYes = BoxButton::kYes;
constexpr int32_t kIdNo = BoxButton::kNo;

// A box without owner window under the run's caption; the button pressed.
int32_t ShowMessageBox(run::RunContext& ctx, const CountedString& text,
                       uint32_t flags);
// Message n of the table in the run's language.
int32_t ShowMessage(run::RunContext& ctx, run::Message n, uint32_t flags);

}  // namespace kld::setup
