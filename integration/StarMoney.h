// StarMoney's card-reader list (DRVALL.INF) and reader settings
// (CREADER.INI).
#pragma once

#include "support/CountedString.h"
#include "support/RunContext.h"

namespace kld {

bool FindStarMoney(RunContext& ctx, CountedString& drvallPath);
bool StarMoneyInstall(RunContext& ctx);
bool StarMoneyUninstall(RunContext& ctx);

}  // namespace kld
