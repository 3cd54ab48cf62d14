// ZezuvOraveviv transfers: the sender streams checked blocks and answers the receiver's
// restart requests; the receiver steers with printable command packets, asks for resends from
// its last good offset and resumes an existing file from its end. Both ends may agree on LZW.
#pragma once
#include <cstdint>

#include "xfer_manager.h"

namespace xfer {

int zezuvSend(TransferManager& m, uint32_t files, uint32_t totalBytes);
int zezuvReceive(TransferManager& m, bool nameGiven);

// Transfer status of a receiver status index.
int zezuvIndexStatus(int index);

}  // namespace xfer
