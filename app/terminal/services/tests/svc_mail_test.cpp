// Mail through recording stand-ins for xdg-email and sendmail on PATH: the arguments, the
// message, the private attachment file, and a failing program reported.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "svc_fixture.h"
#include "termsvc/entry.h"
#include "termsvc/mail.h"

using namespace termsvc;
using svctest::readFile;

namespace {

struct Mail : ::testing::Test {
  svctest::Session s;
  testenv::Boxes boxes;
  std::string bin, record, savedPath;
  void SetUp() override {
    ASSERT_TRUE(s.c);
    boxes.install();
    bin = s.home.toStdString() + "/bin";
    record = s.home.toStdString() + "/record";
    svctest::fs::create_directories(bin);
    savedPath = getenv("PATH") ? getenv("PATH") : "";
    // Only the stand-ins' folder: no mail program of the machine is found.
    setenv("PATH", bin.c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", savedPath.c_str(), 1);
    setMailAddressAsker(nullptr);
  }
  // A stand-in that writes each argument on a line, then what an --attach file and its mode
  // hold, then its standard input when it is sendmail; and exits with CODE.
  void standIn(const std::string& name, int code) {
    std::string script = "#!/bin/sh\nout='" + record + "'\n: > \"$out\"\n"
                         "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out\"; done\n"
                         "prev=''\nfor a in \"$@\"; do if [ \"$prev\" = --attach ]; then "
                         "/usr/bin/stat -c 'mode %a' \"$a\" >> \"$out\"; printf 'size %s\\n' $(/usr/bin/wc -c < \"$a\") >> \"$out\"; fi; prev=$a; done\n";
    if (name == "sendmail") script += "echo '--stdin--' >> \"$out\"\n/bin/cat >> \"$out\"\n";
    script += "exit " + std::to_string(code) + "\n";
    std::string path = bin + "/" + name;
    svctest::writeFile(path, script);
    chmod(path.c_str(), 0755);
  }
  bool waitMail() {
    return testenv::waitFor([] { return mailJobsRunning() == 0; }, 30000);
  }
};

}  // namespace

TEST_F(Mail, NotOfferedWithoutAMailProgram) {
  EXPECT_FALSE(termsvcMailOffered());
  s.src().selectRange({0, 1}, {5, 1});
  EXPECT_FALSE(termsvcCommandEnabled(*s.c, 33155));
  EXPECT_EQ(txtMailAsync(nullptr, s.c.get(), "text"), 0);
}

TEST_F(Mail, XdgEmailGetsTheBodyOrAPrivateAttachment) {
  standIn("xdg-email", 0);
  ASSERT_TRUE(s.hostSends("caf\x82 menu\r\nsecond", "second"));
  s.src().selectRange({0, 1}, {6, 2});
  EXPECT_TRUE(termsvcCommandEnabled(*s.c, 33155));
  ASSERT_EQ(txtCmdMail(*s.c, nullptr), 1);
  ASSERT_TRUE(waitMail());
  EXPECT_EQ(readFile(record), "--utf8\n--body\ncaf\u00e9 menu\r\nsecond\n");
  EXPECT_TRUE(s.src().selectionStart() == s.src().selectionEnd());

  // Over 100 KB: a 0600 file attached, gone once the program ended.
  std::string big(kMailBodyMax + 10, 'x');
  ASSERT_EQ(txtMailAsync(nullptr, s.c.get(), big), 1);
  ASSERT_TRUE(waitMail());
  std::string r = readFile(record);
  ASSERT_EQ(r.rfind("--utf8\n--attach\n", 0), 0u) << r;
  std::string attached = r.substr(16, r.find('\n', 16) - 16);
  EXPECT_NE(r.find("mode 600\nsize " + std::to_string(big.size()) + "\n"), std::string::npos) << r;
  EXPECT_FALSE(svctest::fs::exists(attached));
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(Mail, SendmailGetsAnRfc5322Message) {
  standIn("sendmail", 0);
  setMailAddressAsker([](QWidget*, MailAddress* a) {
    a->to = "sysop@example.org\r\nBcc: other@example.org";
    a->subject = "Caf\u00e9 log";
    return true;
  });
  ASSERT_EQ(txtMailAsync(nullptr, s.c.get(), "line one\r\nline \x82two"), 1);
  ASSERT_TRUE(waitMail());
  EXPECT_EQ(readFile(record),
            "-t\n-oi\n--stdin--\n"
            "To: sysop@example.orgBcc: other@example.org\n"
            "Subject: =?UTF-8?B?Q2Fmw6kgbG9n?=\n"
            "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\n"
            "line one\nline \u00e9two\n");
  // Through the dialog: an empty To keeps it; Cancel mails nothing.
  setMailAddressAsker(nullptr);
  svctest::onModal<MailAddressDialog>([&](MailAddressDialog* d) {
    d->to()->setText("sysop@example.org");
    d->subject()->setText("Session text");
    d->grab().save(testenv::screenshotDir() + "/mail-address.png");
    d->accept();
  });
  ASSERT_EQ(txtMailAsync(nullptr, s.c.get(), "hello"), 1);
  ASSERT_TRUE(waitMail());
  EXPECT_NE(readFile(record).find("To: sysop@example.org\nSubject: Session text\n"), std::string::npos);
  // Cancelling the address dialog mails nothing.
  setMailAddressAsker([](QWidget*, MailAddress*) { return false; });
  EXPECT_EQ(txtMailAsync(nullptr, s.c.get(), "text"), 0);
}

TEST_F(Mail, AFailingProgramIsReported) {
  standIn("xdg-email", 3);
  ASSERT_EQ(txtMailAsync(nullptr, s.c.get(), "text"), 1);
  ASSERT_TRUE(waitMail());
  ASSERT_TRUE(testenv::waitFor([&] { return !boxes.shown.empty(); }));
  EXPECT_NE(boxes.shown[0].text.find("xdg-email ended with code 3"), std::string::npos);
}
