// StarMoney's card-reader list (DRVALL.INF) and reader settings
// (CREADER.INI).
#pragma once

#include "run/RunContext.h"
#include "support/CountedString.h"

namespace kld::integration {

[[nodiscard]] bool FindStarMoney(run::RunContext& ctx,
                                 CountedString& drvallPath);
[[nodiscard]] bool StarMoneyInstall(run::RunContext& ctx);
[[nodiscard]] bool StarMoneyUninstall(run::RunContext& ctx);

}  // namespace kld::integration
