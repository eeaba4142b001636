// The message table (22 messages, English and German, Windows-1252 bytes),
// the language rule, and the message boxes.
#pragma once

#include <cstdint>

#include "support/CountedString.h"
#include "support/RunContext.h"

namespace kld {

constexpr int kMessageCount = 22;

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

// The raw table text of message n (0..21) in language 0 (English) or 1
// (German), "#SCN" unfilled.
const char* MessageTemplate(int n, int language);

CountedString LanguageCode(RunContext& ctx);
CountedString FileLanguageCode(RunContext& ctx, const CountedString& path);
// 0 English, 1 German, by the position of the code in "ENGDEU".
int LanguageIndex(const CountedString& code);
CountedString MessageText(RunContext& ctx, int n);
int32_t ShowMessageBox(RunContext& ctx, const CountedString& text,
                       uint32_t flags);
int32_t ShowMessage(RunContext& ctx, int n, uint32_t flags);

}  // namespace kld
