// The transfer manager's requests, the status block and the receive-file services.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/memory.h"
#include "xfer_files.h"
#include "xfer_harness.h"
#include "xfer_status.h"
#include "ztutil/notify.h"

using namespace xfertest;
using namespace xfer;

namespace {

// Records what the manager reports so that a test can check order and content afterwards. The
// callbacks capture this object's address, so it must stay in place for as long as the manager may
// call them. The third argument of notifyValue is dropped, and setEvent is given an empty body.
struct Notes {
  std::vector<std::pair<uint32_t, int32_t>> values;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> blocks;
  XferCallbacks callbacks() {
    XferCallbacks c;
    c.notifyValue = [this](uint32_t code, int32_t r, int32_t) { values.push_back({code, r}); };
    c.notifyBlock = [this](uint32_t code, const std::vector<uint8_t>& b) { blocks.push_back({code, b}); };
    c.setEvent = [](plat::HANDLE) {};
    return c;
  }
};

TEST(XferManager, RequestResults) {
  TransferManager m;
  Notes notes;
  m.setCallbacks(notes.callbacks());
  // Request 6 without a batch, request 8 without a transfer.
  EXPECT_EQ(req(m, sendBlock(8, 0, 1, 0)), 0);
  std::vector<uint8_t> cancel(8, 0);
  cancel[0] = 8;
  cancel[4] = 1;
  EXPECT_EQ(req(m, cancel), 1);
  // A receive is set up once; a second one while it exists answers 1 and changes nothing.
  EXPECT_EQ(req(m, receiveBlock(8, 0, "/tmp/", 1)), 1);
  // The answer is 1 for the accepted request and for the ignored one, so the return value can't
  // tell them apart. The second asks for protocol 5; options still reading 8 prove that the first
  // record was kept.
  EXPECT_EQ(req(m, receiveBlock(5, 0, "/tmp/other/")), 1);
  EXPECT_EQ(m.getOptions(), 8u);
  EXPECT_EQ(req(m, addFileBlock("/etc/hostname")), 0);  // no batch while a receive holds the record
}

// Adding a file creates the record without checking that the path exists. A run before any send
// request returns 0 and must leave the batch in place, so more files can still be added.
TEST(XferManager, BatchNeverStartedStays) {
  TransferManager m;
  EXPECT_EQ(req(m, addFileBlock("/nonexistent/a")), 1);
  EXPECT_EQ(m.run(), 0);
  EXPECT_TRUE(m.hasRequest());
}

// Each case must end with the same sequence: the done notification carrying the run's result, then
// code 30008, then the record released. The count is asserted first because the checks after it
// index into the list.
TEST(XferManager, UnservedProtocolAndReserveEndQuietly) {
  struct Case {
    uint32_t code, proto;
    int result;
  };
  for (Case c : {Case{5, 9, 0}, Case{5, 0, 0}, Case{15, 8, 0}}) {
    TransferManager m;
    Notes notes;
    m.setCallbacks(notes.callbacks());
    ASSERT_EQ(req(m, receiveBlock(c.proto, 0, "/tmp/", XFER_DONE_NOTIFY | XFER_DONE_NOTIFY_WAIT, 0, c.code)), 1);
    EXPECT_EQ(m.run(), c.result);
    ASSERT_EQ(notes.values.size(), 2u);
    EXPECT_EQ(notes.values[0], (std::pair<uint32_t, int32_t>{ztutil::ENG_NOTIFY_XFER_DONE, c.result}));
    EXPECT_EQ(notes.values[1].first, 30008u);
    EXPECT_FALSE(m.hasRequest());
  }
}

// A request that arrives after the running protocol let go of its record gets its own
// record, which the end of the run neither frees nor replaces.
TEST(XferManager, NewRequestDuringRunSurvives) {
  TransferManager m;
  ASSERT_EQ(req(m, receiveBlock(9, 0, "/tmp/")), 1);
  // The hook runs inside run(), after the record was taken up. statusFinish() detaches that
  // record, which makes room for the second request. Its answer of 1 would also come back for an
  // ignored duplicate, so the real proof is hasRequest() after the run.
  m.onRunStart = [&m] {
    m.statusFinish();
    EXPECT_EQ(req(m, receiveBlock(8, 0, "/tmp/x/")), 1);
  };
  m.run();
  EXPECT_TRUE(m.hasRequest());
  m.onRunStart = nullptr;
}

TEST(XferStatus, SettersAndFinish) {
  TransferManager m;
  ASSERT_EQ(req(m, receiveBlock(9, 0, "/tmp/")), 1);
  std::vector<uint8_t> copy(kStatusBlockSize);
  // Both masks start at 1, so the final checks for 0 fail if the hook never ran.
  uint32_t maskAfterCounters = 1, maskAfterFinish = 1;
  plat::HGLOBAL h = 0;
  m.onRunStart = [&] {
    // The handle is saved here because statusFinish() lets go of the record, while the block is
    // still read after it and checked once more after the run.
    h = m.req()->status;
    // A counter of -1 means "leave as is", so no changed bit may be set.
    m.statusSetCounters(-1, -1, -1, -1, -1);
    maskAfterCounters = xferStatusTake(h, copy.data());
    m.statusSetMessage(std::string(100, 'x').c_str());
    m.statusSetDirection(5);
    m.statusSetFileSize(1234);
    m.statusSet(SF_PACKET, 77);
    uint32_t mask = xferStatusTake(h, copy.data());
    // Taking the block returns the bits changed since the last take and clears them, which is why
    // the later take can give 0. The 100-character message is cut to 79, and the direction 5 reads
    // back as 0.
    EXPECT_EQ(mask, 0x80000u | 0x40000u | 0x100u | 0x200u | 0x400u);
    EXPECT_EQ(statusGetText(copy.data(), SF_MESSAGE), std::string(79, 'x'));
    EXPECT_EQ(statusGet(copy.data(), SF_DIRECTION), 0u);
    EXPECT_EQ(statusGet(copy.data(), SF_FILE_SIZE), 1234u);
    EXPECT_EQ(statusGet(copy.data(), SF_PACKET), 77u);
    m.statusFinish();
    m.statusSet(SF_PACKET, 5);  // after the finish: nothing changes
    maskAfterFinish = xferStatusTake(h, copy.data());
    EXPECT_EQ(statusGet(copy.data(), SF_PACKET), 77u);
    EXPECT_TRUE(copy[1] & 0x20);  // the release flag
  };
  m.run();
  EXPECT_EQ(maskAfterCounters, 0u);
  EXPECT_EQ(maskAfterFinish, 0u);
  EXPECT_FALSE(plat::globalIsValid(h));  // no status window took it: freed with the record
}

// ---- Receive-file services ----

struct NameCase {
  uint32_t opts;
  const char* target;  // below the folder
  const char* sender;
  const char* expect;  // the path below the folder, or null when refused
};

// Without 0x4000 only the last part of the sender's name counts, with backslash and slash both
// separating; a target name "mine" takes the sender's extension, giving "mine.dat". With 0x6000
// subfolders are kept, but any ".." is refused, even in "a/b/../../x", which would end inside the
// folder. Empty and "." parts are dropped, so "./d//e" becomes "d/e".
TEST(XferFiles, SenderNamesStayInsideTheFolder) {
  const NameCase cases[] = {
      {0, "", "report.txt", "report.txt"},
      {0, "", "../x", "x"},
      {0, "", "/etc/x", "x"},
      {0, "", "a\\b\\c.txt", "c.txt"},
      {0, "", "..", nullptr},
      {0, "mine", "sent.dat", "mine.dat"},
      {0x2000, "mine.bin", "a/b/../../x", "x"},
      {0x6000, "", "a/b/c.txt", "a/b/c.txt"},
      {0x6000, "", "a\\b\\c.txt", "a/b/c.txt"},
      {0x6000, "", "../x", nullptr},
      {0x6000, "", "/etc/x", nullptr},
      {0x6000, "", "a/b/../../x", nullptr},
      {0x6000, "", "\\x", nullptr},
      {0x6000, "", "C:x", nullptr},
      {0x6000, "", "./d//e", "d/e"},
  };
  // The receive folder inside a private one, so "../x" is ours to look at.
  std::string parent = makeTempDir(), dir = parent + "in/";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  for (const NameCase& c : cases) {
    SCOPED_TRACE(std::string(c.sender) + " opts " + std::to_string(c.opts));
    TransferManager m;
    // Protocol 9 has no driver, so the run does little more than call the hook, where the file
    // services can be tried against a live record.
    ASSERT_EQ(req(m, receiveBlock(9 | c.opts, 0, dir + c.target)), 1);
    m.onRunStart = [&] {
      RecvFile rf;
      rf.senderName = c.sender;
      int rc = xmgrOpenReceiveFile(m, rf, XFER_OPT_ACTION_OVERWRITE);
      if (!c.expect) {
        EXPECT_EQ(rc, -6);
        // This leaves the hook only; the run still ends normally and the loop goes on.
        return;
      }
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(rf.path, dir + c.expect);
      // Nothing was written, yet a close with an OK status keeps the empty file and answers 1. The
      // three -1 values give no size, time or mode to apply.
      EXPECT_EQ(xmgrCloseFile(m, rf.file, TV_XFS_OK, c.sender, rf.path, false, -1, -1, -1), 1);
      EXPECT_TRUE(exists(dir + c.expect));
    };
    m.run();
  }
  EXPECT_FALSE(exists(dir + "../x"));
  removeTree(parent);
}

// The name "link/evil" holds no ".." and isn't absolute, so checking the text alone would let it
// through. The open itself must refuse to pass the symlink, and nothing may appear in the outside
// folder.
TEST(XferFiles, SymlinkedFolderIsNotFollowed) {
  std::string dir = makeTempDir(), outside = makeTempDir();
  ASSERT_EQ(symlink(outside.c_str(), (dir + "link").c_str()), 0);
  TransferManager m;
  ASSERT_EQ(req(m, receiveBlock(9 | 0x6000, 0, dir)), 1);
  m.onRunStart = [&] {
    RecvFile rf;
    rf.senderName = "link/evil";
    EXPECT_NE(xmgrOpenReceiveFile(m, rf, 0), 0);
  };
  m.run();
  EXPECT_FALSE(exists(outside + "evil"));
  removeTree(dir);
  removeTree(outside);
}

TEST(XferFiles, ExistingFileActions) {
  std::string dir = makeTempDir();
  writeFile(dir + "f.bin", std::vector<uint8_t>(1000, 'a'));
  // The file's real time is read first, so that one case can offer a sender time exactly 100
  // seconds older.
  struct stat st {};
  stat((dir + "f.bin").c_str(), &st);
  struct Case {
    uint32_t action;
    int64_t senderTime;
    int rc;
    uint64_t existing;
  };
  // All cases share one file, which none may shorten. Action 0x100 opens it and reports its 1000
  // bytes; 0x300 refuses with -6; 0x400 gives -4 for a sender time of 0 and -2 for an older one.
  for (Case c : {Case{0x100, 0, 0, 1000}, Case{0x300, 0, -6, 0}, Case{0x400, 0, -4, 0},
                 Case{0x400, int64_t(st.st_mtime) - 100, -2, 0}}) {
    TransferManager m;
    Notes notes;
    m.setCallbacks(notes.callbacks());
    ASSERT_EQ(req(m, receiveBlock(9, 0, dir)), 1);
    m.onRunStart = [&] {
      RecvFile rf;
      rf.senderName = "f.bin";
      rf.senderTime = c.senderTime;
      EXPECT_EQ(xmgrOpenReceiveFile(m, rf, c.action), c.rc);
      EXPECT_EQ(rf.existingSize, c.existing);
      if (c.rc != 0) {
        ASSERT_EQ(notes.blocks.size(), 1u);  // the result line
        EXPECT_EQ(notes.blocks[0].first, 30005u);
      }
    };
    m.run();
  }
  std::vector<uint8_t> got;
  ASSERT_TRUE(readFile(dir + "f.bin", &got));
  EXPECT_EQ(got.size(), 1000u);
  removeTree(dir);
}

TEST(XferFiles, CloseKeepsOrDeletesAndMasksMode) {
  std::string dir = makeTempDir();
  for (bool keep : {false, true}) {
    TransferManager m;
    ASSERT_EQ(req(m, receiveBlock(9, 0, dir)), 1);
    m.onRunStart = [&] {
      RecvFile rf;
      rf.senderName = "p.bin";
      ASSERT_EQ(xmgrOpenReceiveFile(m, rf, XFER_OPT_ACTION_OVERWRITE), 0);
      rf.file.write(reinterpret_cast<const uint8_t*>("abc"), 3);
      // An error status answers 0 whether or not the partial file is kept; only the keep argument
      // decides if it stays on disk.
      EXPECT_EQ(xmgrCloseFile(m, rf.file, TV_XFS_ERROR_LIMIT, "p.bin", rf.path, keep, -1, -1, -1), 0);
    };
    m.run();
    EXPECT_EQ(exists(dir + "p.bin"), keep);
  }
  {
    TransferManager m;
    ASSERT_EQ(req(m, receiveBlock(9, 0, dir)), 1);
    m.onRunStart = [&] {
      RecvFile rf;
      rf.senderName = "m.bin";
      ASSERT_EQ(xmgrOpenReceiveFile(m, rf, XFER_OPT_ACTION_OVERWRITE), 0);
      rf.file.write(reinterpret_cast<const uint8_t*>("abcdef"), 6);
      // Six bytes were written but the announced size is 4, so the close cuts the file to "abcd"
      // before it applies the time and the masked mode.
      EXPECT_EQ(xmgrCloseFile(m, rf.file, TV_XFS_COMPLETE, "m.bin", rf.path, false, 4, 1000000000, 07777), 1);
    };
    m.run();
    struct stat st {};
    ASSERT_EQ(stat((dir + "m.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4);
    EXPECT_EQ(st.st_mtime, 1000000000);  // UTC seconds, no shift
    EXPECT_EQ(st.st_mode & 07000, 0u);   // never setuid, setgid or sticky
  }
  removeTree(dir);
}

TEST(XferFiles, ImageExtensions) {
  TransferManager m;
  ASSERT_EQ(req(m, receiveBlock(9, 0, "/tmp/", 0, XFER_RECV_IMAGE_TOOL)), 1);
  m.onRunStart = [&] {
    // The answer follows from the extension, compared without regard to case. The request must
    // carry the image option and still be live, hence the call from inside the run.
    EXPECT_EQ(xmgrLaunchViewer(m, "/x/a.if"), 1);
    EXPECT_EQ(xmgrLaunchViewer(m, "/x/a.Jpeg"), 1);
    EXPECT_EQ(xmgrLaunchViewer(m, "/x/a.txt"), 0);
  };
  m.run();
}

}  // namespace
