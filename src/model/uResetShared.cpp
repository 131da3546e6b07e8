// Puts the settings record back to its start value: one call for start-up and for each test,
// so that no test depends on another's leftovers. A cabinet's values start at zero with the
// object that holds them (TCabinetValues::Reset); the editors' copies with the window that
// keeps them. The link's slots and counters are the link's own and start clean with it.
#include "model/UShareData.h"

void ResetSharedData() { LocalPara = TLocalPara{}; }
