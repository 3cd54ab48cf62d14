// Shared constants of the file-transfer protocols: protocol codes, the transfer status codes
// every protocol ends with, and the CRC functions the XMODEM family and ZMODEM share.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ztutil/notify.h"

namespace xfer {

// Protocol codes (low four bits of the protocol word).
enum : uint32_t {
  XFER_PROTO_XMODEM1K = 1,
  XFER_PROTO_BPLUS = 2,
  XFER_PROTO_ZEZUV = 3,
  XFER_PROTO_KERMIT = 4,
  XFER_PROTO_XMODEM = 5,
  XFER_PROTO_YMODEM = 6,
  XFER_PROTO_YMODEMG = 7,
  XFER_PROTO_ZMODEM = 8,
};

// Bits of the protocol word.
enum : uint32_t {
  XFER_OPT_ACTION_MASK = 0xF00,
  XFER_OPT_ACTION_APPEND = 0x100,
  XFER_OPT_ACTION_OVERWRITE = 0x200,
  XFER_OPT_ACTION_REFUSE = 0x300,
  XFER_OPT_ACTION_NEWER = 0x400,
  XFER_OPT_ACTION_DATED = 0x500,
  XFER_OPT_SENDER_NAME = 0x2000,
  XFER_OPT_KEEP_FOLDERS = 0x4000,
  XFER_OPT_KEEP_PARTIAL = 0x8000,
  XFER_OPT_SENDER_TIME = 0x10000,
};

// Receive option bits and completion flags of the requests.
enum : uint32_t {
  XFER_RECV_VIRUS_SCAN = 0x1,
  XFER_RECV_IMAGE_TOOL = 0x2,
  XFER_DONE_NOTIFY = 0x1,
  XFER_DONE_NOTIFY_WAIT = 0x2,
  XFER_DONE_EVENT = 0x80,
};

// Transfer status codes.
enum : int {
  TV_XFS_OK = 0,
  TV_XFS_REMOTE_CANCEL = 1,
  TV_XFS_USER_CANCEL = 2,
  TV_XFS_LOST_CARRIER = 3,
  TV_XFS_ERROR_LIMIT = 4,
  TV_XFS_NO_RESPONSE = 5,
  TV_XFS_SEQUENCE = 6,
  TV_XFS_BAD_FORMAT = 7,
  TV_XFS_TOO_MANY = 8,
  TV_XFS_DISK_FULL = 9,
  TV_XFS_CANT_OPEN = 10,
  TV_XFS_DISK_ERROR = 11,
  TV_XFS_NO_MEMORY = 12,
  TV_XFS_FILE_EXISTS = 13,
  TV_XFS_COMPLETE = 14,
  TV_XFS_CANT_START = 15,
  TV_XFS_OLDER = 16,
  TV_XFS_NO_FILE_TIME = 17,
  TV_XFS_WONT_CANCEL = 18,
  TV_XFS_GENERAL = 19,
  TV_XFS_NO_SCANNER = 20,
  TV_XFS_VIRUS = 21,
  TV_XFS_USER_SKIPPED = 22,
  TV_XFS_REFUSED = 23,
};

// The notification codes of the transfer manager and the file services.
using enum ztutil::NotifyCode;

// Request codes served by the transfer manager.
enum : uint32_t {
  ENG_REQ_XFER_RECEIVE = 5,
  ENG_REQ_XFER_SEND = 6,
  ENG_REQ_XFER_ADD_FILE = 7,
  ENG_REQ_XFER_CANCEL = 8,
  ENG_REQ_XFER_RESERVE = 15,
};

// CRC-16/XMODEM (polynomial 0x1021, MSB first, no inversion).
uint16_t xmdmCrc16(uint16_t crc, const uint8_t* data, size_t length);
inline uint16_t crc16Byte(uint16_t crc, uint8_t b);
// Standard CRC-32 (reflected 0xEDB88320). The running value is kept uninverted: start with
// 0xFFFFFFFF and invert at the end; a good frame leaves the residue 0xDEBB20E3.
uint32_t crc32Update(uint32_t crc, const uint8_t* data, size_t length);
extern const uint16_t kCrc16Table[256];
extern const uint32_t kCrc32Table[256];

inline uint16_t crc16Byte(uint16_t crc, uint8_t b) {
  return uint16_t((crc << 8) ^ kCrc16Table[((crc >> 8) ^ b) & 0xFF]);
}
inline uint32_t crc32Byte(uint32_t crc, uint8_t b) { return kCrc32Table[(crc ^ b) & 0xFF] ^ (crc >> 8); }

}  // namespace xfer
