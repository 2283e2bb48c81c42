/*
 * Keeps the start-up mode in one process-wide flag; changing it signals nothing.
 */
#include "start_mode.h"

namespace qm {

namespace {
bool gTelefoonModus = true;
}

bool telefoonModus()
{
    return gTelefoonModus;
}

void setTelefoonModus(bool phone)
{
    gTelefoonModus = phone;
}

} // namespace qm
