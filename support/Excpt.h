// Excpt: the system's only error type, one message text of at most 255
// characters. Raised by RaiseError, AbortWithError and the line lists and
// file streams; caught by the main line and by the builder.
#pragma once

#include "support/CountedString.h"

namespace kld {

class Excpt {
 public:
  explicit Excpt(const CountedString& message) : message_(message) {}
  const CountedString& Message() const { return message_; }

 private:
  CountedString message_;
};

[[noreturn]] inline void RaiseError(const CountedString& message) {
  throw Excpt(message);
}

}  // namespace kld
