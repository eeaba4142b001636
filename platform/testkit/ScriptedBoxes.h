// Message boxes answered from a script of buttons, each box recorded with
// its caption, text and style, so that a test compares what the user was
// asked and told in full.
#pragma once

#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "platform/testkit/ForwardingPlatform.h"

namespace kld {

struct ShownBox {
  std::string text;
  std::string caption;
  uint32_t flags = 0;
  friend bool operator==(const ShownBox& a, const ShownBox& b) {
    return a.text == b.text && a.caption == b.caption && a.flags == b.flags;
  }
};

inline std::ostream& operator<<(std::ostream& out, const ShownBox& box) {
  return out << "{\"" << box.text << "\", \"" << box.caption << "\", 0x"
             << std::hex << box.flags << std::dec << "}";
}

class ScriptedBoxes : public ForwardingPlatform {
 public:
  // Who answers a box once the script has run out.
  enum class AfterScript {
    kNoButton,       // nobody: 0, as on a machine where nobody is there
    kDefaultButton,  // a user who takes every default: Yes, else OK
    kPassOn,         // the platform below (its own answers; it reports the
                     // box on standard error)
  };

  explicit ScriptedBoxes(Platform& inner,
                         AfterScript after = AfterScript::kNoButton)
      : ForwardingPlatform(inner), afterScript(after) {}

  // Button codes, consumed in order.
  std::deque<int32_t> script;
  AfterScript afterScript;
  // Every box shown, in order.
  std::vector<ShownBox> shown;

  int32_t UiMessageBox(const std::string& text, const std::string& caption,
                       uint32_t flags) override {
    shown.push_back({text, caption, flags});
    if (!script.empty()) {
      const int32_t button = script.front();
      script.pop_front();
      return button;
    }
    switch (afterScript) {
      case AfterScript::kNoButton:
        break;
      case AfterScript::kDefaultButton:
        return (flags & BoxStyle::kButtonsMask) == BoxStyle::kYesNo
                   ? BoxButton::kYes
                   : BoxButton::kOk;
      case AfterScript::kPassOn:
        return inner_.UiMessageBox(text, caption, flags);
    }
    return 0;
  }
};

}  // namespace kld
