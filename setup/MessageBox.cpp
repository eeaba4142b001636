#include "setup/MessageBox.h"

namespace kld::setup {

int32_t ShowMessageBox(run::RunContext& ctx, const CountedString& text,
                       uint32_t flags) {
  return ctx.platform.UiMessageBox(text.str(), ctx.caption.str(), flags);
}

int32_t ShowMessage(run::RunContext& ctx, run::Message n, uint32_t flags) {
  return ShowMessageBox(ctx, MessageText(ctx, n), flags);
}

}  // namespace kld::setup
