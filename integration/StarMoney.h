// StarMoney's card-reader list (DRVALL.INF) and reader settings
// (CREADER.INI).
#pragma once

#include "run/RunContext.h"
#include "support/CountedString.h"

namespace kld::integration {

bool FindStarMoney(run::RunContext& ctx, CountedString& drvallPath);
bool StarMoneyInstall(run::RunContext& ctx);
bool StarMoneyUninstall(run::RunContext& ctx);

}  // namespace kld::integration
