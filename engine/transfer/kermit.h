// Kermit file transfer: the receiver and the sender over the transfer manager's port services,
// with sliding windows, long packets, block checks 1 to 3, attribute packets (length, date and
// the LZW agreement between two copies of this product), and the session's cancel and skip.
#pragma once
#include <cstdint>

#include "xfer_manager.h"

namespace xfer {

// Receives a batch; answers the transfer status code.
int kermReceive(TransferManager& m, bool nameGiven);
// Sends the request's batch; answers the transfer status code.
int kermSend(TransferManager& m, bool start, uint32_t files, uint32_t totalBytes);

// Transfer status of a Kermit end code.
int kermEndStatus(int endCode);

}  // namespace xfer
