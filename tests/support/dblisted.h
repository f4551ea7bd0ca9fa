#pragma once
// Waiting for the database tab's lists.
#include "database/dbmain.h"
#include "support/testkit.h"

namespace KorvelTest {

// Whether every folder of the tab answered its last look, within kWaitMs.
// A look past the drives' deadline (a busy machine) ends the refresh with
// the folder said silent, and lists it only when the answer comes.
inline bool listed(const DBMain &db)
{
    return waitFor([&db] { return !db.isRefreshing() && db.silentRoots().isEmpty(); });
}

}  // namespace KorvelTest
