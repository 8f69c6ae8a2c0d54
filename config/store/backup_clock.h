// The backup store at a given local time, so that tests can check names
// against a fixed clock; the store's own functions (backup.h) pass the
// system's clock. Only backup.cpp and the tests include this.
#pragma once

#include <string>
#include <string_view>

#include "config/store/backup.h"
#include "platform/platform.h"

namespace keywright {

// The file name for the `attempt`-th try within one second: attempt 0 is
// "config.toml.<stamp><suffix>", later ones insert "_NNNNNN" before the suffix.
// Names of one stamp sort byte-wise in attempt order, and all of them before
// the plain name of any later second.
std::string timeStamp(const platform::localTime& at);
std::string stampedName(const platform::localTime& at, int attempt, std::string_view suffix);
// The store's operations at `at`. (Without a given time, a restore reads the
// clock once it holds the lock, so that a copy kept after a wait is named
// after the wait.)
result<std::string> backupExistingConfigAt(std::string_view codexHome, std::string_view configPath,
                                           const platform::localTime& at);
std::string plannedBackupPathAt(std::string_view codexHome, const platform::localTime& at);
result<restoreResult> restoreLatestBackupAt(std::string_view codexHome,
                                            const platform::localTime& at);
result<restoreResult> restoreBackupFileAt(std::string_view codexHome, std::string_view chosen,
                                          const platform::localTime& at);

}  // namespace keywright
