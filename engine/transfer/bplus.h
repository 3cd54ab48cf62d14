// The CompuServe B transfer (with B+): the host starts it and names the direction; the terminal
// downloads into the receive folder or uploads a file of its upload folder. The protocol core
// reaches the engine only through its service table.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "xfer_manager.h"

namespace xfer {

// Runs a B transfer for a receive request of protocol code 2; the transfer status code.
int bplusTransfer(TransferManager& m);

}  // namespace xfer
