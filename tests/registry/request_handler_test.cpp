// The request layer without sockets: parsing, refusals and reply bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "fake_environment.h"
#include "request_handler.h"

namespace quorin {

namespace {

class HandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory name joins the process id and the test name, so parallel runs and separate
    // tests never share or remove each other's files.
    dir = std::filesystem::temp_directory_path() /
          ("handler_test_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    // DiagLog reads the handler's log from dir, which only works because this variable points the
    // log location there; the final 1 overwrites any value the process already had.
    setenv("SystemDrive", dir.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Every request defaults to a loopback peer, and the fixed peer text is what appears in brackets
  // in refusal log lines.
  RequestReply Send(const std::string& bytes, bool loopback = true) {
    return handler.Handle(bytes.data(), bytes.size(), loopback, "192.0.2.7");
  }
  std::string DiagLog() {
    std::ifstream in(dir / "QuorinSeatWardenLog.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path dir;
  // Ten seats, all free at the start, which is where the 9s and 10s in the replies below come
  // from.
  SeatPool pool{10, 10};
  FakeEnvironment env;
  // Members are built in declaration order, so pool and env must stay above reg, and reg above
  // handler, because each takes references to the ones before it.
  SessionRegistry reg{pool, env};
  RequestHandler handler{reg, false};
};

// Appends exactly one NUL, the terminator the handler demands; a request without it is refused and
// logged as having no terminating NUL.
std::string Z(const std::string& s) { return s + std::string(1, '\0'); }

TEST_F(HandlerTest, RepliesByCode) {
  struct Case {
    std::string request;
    std::string reply;
    bool nul;
  } cases[] = {
      {Z("I10.0.0.1;host|alice"), "9", true},
      {Z("I10.0.0.1;host|alice"), "9", true},  // second instance, same seat
      {Z("U127.0.0.1"), "9|10", true},
      {Z("S10.0.0.1"), "60", true},
      {Z("S10.0.0.2"), "0", true},
      {Z("D10.0.0.1"), "9", true},
      {Z("Q127.0.0.1"), "", false},  // filled below
      {Z("T10.0.0.1"), "", true},
      {Z("T10.0.0.77"), "", true},
      {Z("X10.0.0.1"), "", true},
      {Z("i10.0.0.1;lower"), "", true},
      {"", "", true},
      {Z(""), "", true},
  };
  for (auto& c : cases) {
    // For the empty request, operator[] at index 0 reads the string's terminating character, which
    // is never 'Q', so this check is well defined.
    if (c.request[0] == 'Q') {
      c.reply = "10.0.0.1;host|alice;1;0;2024:03:05:02:14:07";
    }
    RequestReply r = Send(c.request);
    EXPECT_EQ(r.text, c.reply) << c.request;
    EXPECT_EQ(r.withNul, c.nul) << c.request;
    EXPECT_FALSE(r.endListener);
  }
}

TEST_F(HandlerTest, ListingHasFiveFieldsPerRecordAndNoTrailingSeparator) {
  Send(Z("I10.0.0.9;a|x"));
  Send(Z("I10.0.0.10;b|y"));
  RequestReply r = Send(Z("Q"));
  EXPECT_EQ(r.text,
            "10.0.0.10;b|y;1;0;2024:03:05:02:14:07;10.0.0.9;a|x;1;0;2024:03:05:02:14:07");
  EXPECT_EQ(std::count(r.text.begin(), r.text.end(), ';'), 9);
}

// The name's semicolons come out as commas in the listing, so the count stays at nine, while the
// registry keeps the name byte for byte.
TEST_F(HandlerTest, SemicolonInANameCannotShiftTheListing) {
  Send(Z("I10.0.0.1;host|a;b;c"));
  Send(Z("I10.0.0.2;host|d"));
  RequestReply r = Send(Z("Q"));
  EXPECT_EQ(std::count(r.text.begin(), r.text.end(), ';'), 9) << r.text;
  EXPECT_NE(r.text.find("10.0.0.1;host|a,b,c;1;0;"), std::string::npos) << r.text;
  EXPECT_EQ(reg.Find("10.0.0.1")->name, "host|a;b;c") << "stored as received";
}

// E clears every record, and the one held session is written to the session log as it ends.
TEST_F(HandlerTest, EndAllAnswersZeroAndEndsTheListener) {
  Send(Z("I10.0.0.1;a|a"));
  RequestReply r = Send(Z("E127.0.0.1"));
  EXPECT_EQ(r.text, "0");
  EXPECT_TRUE(r.withNul);
  EXPECT_TRUE(r.endListener);
  EXPECT_EQ(reg.Size(), 0u);
  EXPECT_EQ(env.sessions.size(), 1u);
}

// These cases run against one registry and all are refused, so it ends empty with all ten seats
// free; "10.0.0.100.200.1" is 16 characters, one more than an address may hold.
TEST_F(HandlerTest, MalformedRequestsAreRefusedWholeAndLogged) {
  struct Case {
    std::string request;
    std::string reply;
    const char* logged;
  } cases[] = {
      {Z("I" + std::string(120, '1')), "-1", "longer than 100 bytes"},
      {"I10.0.0.1;no-nul", "-1", "no terminating NUL"},
      {Z("I10.0.0.1-no-semicolon"), "-1", "I without"},
      {Z("I10.0.0.100.200.1;a|b"), "-1", "address of 16"},
      {Z("I;a|b"), "-1", "address of 0"},
      {Z("D10.0.0.100.200.1"), "10", "D with an address"},
      {Z("S10.0.0.100.200.1"), "0", "S with an address"},
      {Z("T10.0.0.100.200.1"), "", "T with an address"},
  };
  for (const auto& c : cases) {
    RequestReply r = Send(c.request);
    EXPECT_EQ(r.text, c.reply) << c.request;
    EXPECT_NE(DiagLog().find(c.logged), std::string::npos) << c.logged;
  }
  EXPECT_EQ(reg.Size(), 0u) << "no cut-short address was registered";
  EXPECT_EQ(pool.free, 10);
}

TEST_F(HandlerTest, ExactlyHundredBytesIsAccepted) {
  std::string req = "I10.0.0.1;" + std::string(89, 'n');
  ASSERT_EQ(Z(req).size(), 100u);
  EXPECT_EQ(Send(Z(req)).text, "9");
  EXPECT_EQ(reg.Find("10.0.0.1")->name.size(), 89u);
}

TEST_F(HandlerTest, BytesAfterTheFirstNulAreIgnored) {
  std::string req = Z("I10.0.0.1;a|b") + std::string(20, '\0') + "junk";
  EXPECT_EQ(Send(req).text, "9");
  EXPECT_EQ(reg.Find("10.0.0.1")->name, "a|b");
}

TEST_F(HandlerTest, AdministrativeCodesOnlyFromLoopback) {
  Send(Z("I10.0.0.1;a|a"));
  for (const char* req : {"U", "Q", "T10.0.0.1", "E"}) {
    RequestReply r = Send(Z(req), /*loopback=*/false);
    EXPECT_EQ(r.text, "") << req;
    EXPECT_TRUE(r.withNul) << req;
    EXPECT_FALSE(r.endListener) << req;
  }
  EXPECT_EQ(reg.Find("10.0.0.1")->status, Active);
  EXPECT_NE(DiagLog().find("[192.0.2.7] Administrative request E"), std::string::npos);
  // Workstation codes stay open to everyone.
  EXPECT_EQ(Send(Z("S10.0.0.1"), false).text, "60");
  EXPECT_EQ(Send(Z("I10.0.0.2;b|b"), false).text, "8");
  EXPECT_EQ(Send(Z("D10.0.0.2"), false).text, "9");
}

// Only a peer known to be allowed administers: one whose owner could not
// be learnt is refused like one who may not, with a line that says which.
TEST_F(HandlerTest, AdministrativeCodesOnlyFromAKnownAdministrator) {
  Send(Z("I10.0.0.1;a|a"));
  const struct {
    AdminRight right;
    const char* line;
  } cases[] = {
      {AdminRight::kMayNot, "from a local user who may not administer ignored."},
      {AdminRight::kUnknown, "from a local user who could not be learnt for sure ignored."},
  };
  for (const auto& c : cases) {
    for (const char* req : {"U", "Q", "T10.0.0.1", "E"}) {
      std::string bytes = Z(req);
      // The optional fifth argument supplies the peer's admin right; it is checked only after the
      // loopback test passes.
      RequestReply r = handler.Handle(bytes.data(), bytes.size(), true, "127.0.0.1",
                                      [&] { return c.right; });
      EXPECT_EQ(r.text, "") << req;
      EXPECT_FALSE(r.endListener) << req;
    }
    EXPECT_NE(DiagLog().find(std::string("[127.0.0.1] Administrative request E ") + c.line),
              std::string::npos)
        << c.line;
  }
  EXPECT_EQ(reg.Find("10.0.0.1")->status, Active);
  std::string bytes = Z("U");
  EXPECT_EQ(handler.Handle(bytes.data(), bytes.size(), true, "127.0.0.1",
                           [] { return AdminRight::kMay; }).text,
            "9|10");
}

// Fixed seed for reproducible failures: after every random request, active records must equal the
// seats taken from the pool and no stored address may exceed the limit.
TEST_F(HandlerTest, RandomBytesNeverBreakTheInvariant) {
  std::mt19937 rng(12345);
  const char codes[] = "IDSTQUXE";
  for (int i = 0; i < 20000; ++i) {
    std::string req;
    size_t len = rng() % 110;
    for (size_t k = 0; k < len; ++k) req.push_back(static_cast<char>(rng() % 256));
    // codes[rng() % 7] picks from the first seven letters, so E is never chosen here.
    if (!req.empty() && rng() % 2) req[0] = codes[rng() % 7];  // never E
    if (!req.empty() && rng() % 3 == 0) req.back() = '\0';
    // Random bytes can still begin with 'E', so it is lowered to keep the listener running for the
    // rest of the loop.
    if (!req.empty() && req[0] == 'E') req[0] = 'e';  // E would end the listener
    RequestReply r = Send(req, rng() % 2);
    ASSERT_FALSE(r.endListener);
    int active = 0;
    for (auto* rec : reg.Records()) {
      active += rec->status == Active;
      ASSERT_LE(rec->address.size(), kMaxAddressLength);
    }
    ASSERT_EQ(pool.free, pool.capacity - active);
    ASSERT_GE(pool.free, 0);
  }
}

}  // namespace

}  // namespace quorin
