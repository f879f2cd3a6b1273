// The IGlobalTools kit: the factory, the text helpers, the worker queue and the thread pool, and
// the security access code setting and its masking in logged commands.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "access_code.h"
#include "global_tools.h"
#include "plat/clock.h"
#include "plat/sync.h"
#include "trox_parser.h"
#include "wait.h"

namespace {

// CreateGlobalTool returns 1 when it has made an object and 0 when it refuses.
TEST(Factory, MakesEachKnownClassAndLeavesTheOutPointerAloneOtherwise) {
  const plat::GUID known[] = {CLSID_TroxSerial,       CLSID_TroxLog,         CLSID_TroxParser, CLSID_TroxLogEx,
                              CLSID_TroxThreadQueue, CLSID_TroxThreadPools, CLSID_TroxMbimChannel};
  for (const auto& clsid : known) {
    void* object = nullptr;
    EXPECT_EQ(CreateGlobalTool(clsid, &object), 1);
    EXPECT_NE(object, nullptr);
    // The object comes back as a bare void pointer, so it must be cast to the interface of its own
    // class before a method is called through it.
    if (clsid.Data1 == CLSID_TroxSerial.Data1) static_cast<IGlobalTools::IDeviceMsg*>(object)->Release();
    if (clsid.Data1 == CLSID_TroxLog.Data1) static_cast<IGlobalTools::ILog*>(object)->Release();
    if (clsid.Data1 == CLSID_TroxParser.Data1) static_cast<IGlobalTools::IAtParser*>(object)->Release();
    if (clsid.Data1 == CLSID_TroxLogEx.Data1) static_cast<IGlobalTools::ILogEx*>(object)->Release();
    if (clsid.Data1 == CLSID_TroxThreadQueue.Data1) static_cast<IGlobalTools::IThreadQueue*>(object)->Release();
    if (clsid.Data1 == CLSID_TroxThreadPools.Data1) static_cast<IGlobalTools::IThreadPools*>(object)->Release();
    // The channel is given up through Close, where the other six use Release.
    if (clsid.Data1 == CLSID_TroxMbimChannel.Data1) static_cast<IGlobalTools::IMbimChannel*>(object)->Close();
  }
  plat::GUID other = CLSID_TroxParser;
  // Data1 still matches a known class, so a refusal shows that the comparison reaches the last
  // byte of the GUID.
  other.Data4[7] ^= 1;  // one byte off
  // This address is only compared, never followed. It would change if a refused call wrote null or
  // anything else to the out pointer.
  void* untouched = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(CreateGlobalTool(other, &untouched), 0);
  EXPECT_EQ(untouched, reinterpret_cast<void*>(0x1234));
  EXPECT_EQ(CreateGlobalTool(CLSID_TroxParser, nullptr), 0);
}

TEST(Parser, TextHelpers) {
  CTroxParser parser;
  const struct {
    const char* in;
    // The 0x prefix is required, in either case; without it, or with no digits after it, the
    // result is "0". The value is read as a signed 32-bit number, so 0xFFFFFFFF gives "-1".
    const char* out;
  } hex[] = {{"0x1F", "31"}, {"0X1f", "31"}, {"1F", "0"}, {"0x", "0"}, {"0xFFFFFFFF", "-1"}, {"", "0"}};
  for (const auto& c : hex) EXPECT_EQ(parser.HexToDecimal(c.in), c.out) << c.in;

  // With the same text for both markers, the search for the end finds the begin marker itself, so
  // nothing lies between them.
  EXPECT_EQ(parser.GetBetween("+CGSN: \"123\"\r\n", "\"", "\""), "");  // the end is searched from the begin marker
  EXPECT_EQ(parser.GetBetween("a[b]c", "[", "]"), "b");
  EXPECT_EQ(parser.GetBetween("abc", "[", "]"), "");
  EXPECT_EQ(parser.GetBetween("a[]c", "[", "]"), "");
  EXPECT_EQ(parser.KeepChars("a1b2c3", "0123456789"), "123");
  EXPECT_EQ(parser.RemoveChars("\r\nOK\r\n", "\r\n"), "OK");

  std::vector<std::string> list;
  // An empty field between two commas is kept, but the one after a trailing comma is not: "a,b,"
  // gives two fields.
  parser.Split("a,b,,c", ",", list);
  EXPECT_EQ(list, (std::vector<std::string>{"a", "b", "", "c"}));
  list.clear();
  parser.Split("a,b,", ",", list);
  EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
}

// The prefix is four bytes, lowest first. A length of 3 cuts the six bytes that follow to three,
// and a length of 9 yields the six that are there. Three bytes are too few for a prefix and come
// back whole.
TEST(Parser, PayloadAfterALengthPrefixSmallerThanTheData) {
  const struct {
    std::string data;
    std::string payload;
  } cases[] = {
      {std::string("\x06\0\0\0\r\nOK\r\n", 10), "\r\nOK\r\n"},
      {std::string("\x03\0\0\0\r\nOK\r\n", 10), "\r\nO"},
      {std::string("\x09\0\0\0\r\nOK\r\n", 10), "\r\nOK\r\n"},  // more than is there: what is there
      {"\r\nOK\r\n", "\r\nOK\r\n"},                               // no prefix
      {std::string("\0\0\0", 3), std::string("\0\0\0", 3)},
      {"", ""},
  };
  CTroxParser parser;
  for (const auto& c : cases) {
    // Old content in the out string must be replaced, even when the payload is empty.
    std::string out = "stale";
    parser.GetPayload(c.data.data(), c.data.size(), out);
    EXPECT_EQ(out, c.payload);
    // AnswerPayload must read the same bytes the same way as the parser's GetPayload.
    EXPECT_EQ(AnswerPayload(c.data), c.payload);
  }
}

// Records its id when run and counts its release. It keeps references to the test's locals, so
// they must outlive every job, and it deletes itself, so it must be made with new.
class CountingJob : public IGlobalTools::IJob {
 public:
  CountingJob(std::vector<int>& order, std::mutex& lock, std::atomic<int>& released, int id)
      : order_(order), lock_(lock), released_(released), id_(id) {}
  void Run() override {
    // Pool jobs may run on several threads at once, and push_back on the shared vector needs them
    // one at a time.
    std::lock_guard<std::mutex> guard(lock_);
    order_.push_back(id_);
  }
  void Release() override {
    // The test thread polls this counter without taking the lock, which is why it is atomic.
    ++released_;
    delete this;
  }

 private:
  std::vector<int>& order_;
  std::mutex& lock_;
  std::atomic<int>& released_;
  int id_;
};

TEST(ThreadQueue, RunsJobsInOrderAndReleasesWhatStopFindsQueued) {
  std::vector<int> order;
  std::mutex lock;
  std::atomic<int> released{0};
  IGlobalTools::IThreadQueue* queue = nullptr;
  ASSERT_EQ(CreateGlobalTool(CLSID_TroxThreadQueue, reinterpret_cast<void**>(&queue)), 1);
  ASSERT_EQ(queue->Start(), 1);
  for (int i = 0; i < 20; ++i) queue->Push(new CountingJob(order, lock, released, i));
  // Stop releases jobs still queued without running them, so the test waits for all 20 before
  // calling it.
  testsupport::WaitUntil([&] { return released >= 20; });
  queue->Stop();
  ASSERT_EQ(order.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
  // The queue takes this job even though it is stopped, and must still release it: 20 jobs run and
  // one not run make the 21 counted below.
  queue->Push(new CountingJob(order, lock, released, 99));  // after Stop: never run
  queue->Release();
  EXPECT_EQ(order.size(), 20u);
  EXPECT_EQ(released, 21);
}

// Unlike the queue test, this one asks for no order of running, only that each id turns up once.
TEST(ThreadPools, RunsEveryJobOnceAndRefusesJobsAfterStop) {
  std::vector<int> order;
  std::mutex lock;
  std::atomic<int> released{0};
  IGlobalTools::IThreadPools* pool = nullptr;
  ASSERT_EQ(CreateGlobalTool(CLSID_TroxThreadPools, reinterpret_cast<void**>(&pool)), 1);
  ASSERT_EQ(pool->Start(), 1);
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(pool->Push(new CountingJob(order, lock, released, i)));
  testsupport::WaitUntil([&] { return released >= 100; });
  pool->Stop();
  auto* late = new CountingJob(order, lock, released, 100);
  // A refused Push leaves the job with the caller, who must release it; an accepted one hands it
  // to the pool.
  EXPECT_FALSE(pool->Push(late));
  late->Release();
  pool->Release();
  ASSERT_EQ(order.size(), 100u);
  std::vector<bool> seen(100, false);
  // Exactly 100 entries with all 100 ids among them means that no job ran twice.
  for (int id : order) seen[id] = true;
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(seen[i]) << i;
}

// A code is eight fields of 0x and two hex digits, parted by commas. Blanks around a field are
// dropped and the case of the digits is kept. Seven or nine fields, a digit such as G, a field
// without 0x, or text after the last byte refuse the whole setting.
TEST(AccessCode, OnlyEightHexBytesAreASetting) {
  const struct {
    const char* text;
    const char* code;  // null: refused
  } cases[] = {
      {"0x35,0x38,0x32,0x37,0x38,0x35,0x37,0x32", "0x35,0x38,0x32,0x37,0x38,0x35,0x37,0x32"},
      {" 0x35, 0x38 ,0x32,0x37,0x38,0x35,0x37,0xaB ", "0x35,0x38,0x32,0x37,0x38,0x35,0x37,0xaB"},
      {"0x35,0x38,0x32,0x37,0x38,0x35,0x37", nullptr},
      {"0x35,0x38,0x32,0x37,0x38,0x35,0x37,0x32,0x33", nullptr},
      {"0x35,0x38,0x32,0x37,0x38,0x35,0x37,0x3G", nullptr},
      {"0x35,0x38,0x32,0x37,0x38,0x35,0x37,035", nullptr},
      {"0x35,0x38,0x32,0x37,0x38,0x35,0x37,0x32}),at+cfun=0", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const auto code = ParseAccessCode(c.text);
    if (c.code == nullptr) {
      EXPECT_FALSE(code.has_value()) << c.text;
    } else {
      // The line below reads the optional's value, which is undefined when it is empty, so the
      // test must stop here.
      ASSERT_TRUE(code.has_value()) << c.text;
      EXPECT_EQ(*code, c.code);
    }
  }
}

TEST(AccessCode, MaskedWhereverACommandIsShown) {
  EXPECT_EQ(MaskSecrets("at@sec:code_verify(3,{0x35,0x38,0x32,0x37,0x38,0x35,0x37,0x32})\r\n"),
            "at@sec:code_verify(***)\r\n");
  // The command name is found in either case and kept as written. With no closing parenthesis,
  // everything up to the end is masked and none is added.
  EXPECT_EQ(MaskSecrets("AT@SEC:CODE_VERIFY(3,{0x35}"), "AT@SEC:CODE_VERIFY(***");
  EXPECT_EQ(MaskSecrets("AT+BODYSARON = 1\r\n"), "AT+BODYSARON = 1\r\n");
}

}  // namespace
