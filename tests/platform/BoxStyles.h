// Message-box styles and buttons as the platform takes and gives them (the
// Windows values), for the tests of the platform, which see no setup/ and so
// not the run's own names (setup/MessageBox.h).
#pragma once

#include <cstdint>

namespace kld::test {

constexpr uint32_t kYesNoQuestion = 0x24;  // Yes and No, question mark
constexpr uint32_t kStopReport = 0x10;     // OK, stop sign
constexpr uint32_t kInfoReport = 0x40;     // OK, information sign
constexpr int32_t kButtonOk = 1;
constexpr int32_t kButtonYes = 6;
constexpr int32_t kButtonNo = 7;

}  // namespace kld::test
