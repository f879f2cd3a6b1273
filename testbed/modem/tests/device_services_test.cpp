// Device-service requests and answers byte for byte, through the Modem as the daemon calls it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device_service_ids.h"
#include "laptop_folder.h"
#include "modem/modem.h"

namespace testbed::modem {
namespace {

using testing::Bytes;
using testing::kMaker;
using testing::kNvm;
using testing::kSar;
using testing::kTunnel;
using testing::LaptopFolder;

// The first vector is taken by value, so the caller's header stays unchanged while the data is
// appended to the copy.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Fills the line with zeros up to the fixed size of a tunnel request. A size below the line's
// length would cut the line, so callers pass 1024 or 4096.
std::vector<uint8_t> TunnelRequest(const std::string& line, size_t size) {
  std::vector<uint8_t> out(line.begin(), line.end());
  out.resize(size, 0);
  return out;
}

// The IMEI is fixed here because the AT tests compare the complete AT+CGSN answer. The folder
// comes before the modem, which needs its root.
class DeviceServices : public ::testing::Test {
 protected:
  LaptopFolder laptop{"model=K416\nimei=864521041234568\n"};
  Modem modem{laptop.root()};
};

TEST_F(DeviceServices, SarConfigurationSetAnswersWithTheStateElementAtOffset24) {
  // Defaults as the SAR library sends them: mode 1, status 1, one element at 20 of size 8,
  // antenna 0, back-off index 1.
  const auto request = Bytes({1, 1, 1, 20, 8, 0, 1});
  ASSERT_EQ(request.size(), 28u);
  const auto r = modem.Set(kSar, 1, request);
  EXPECT_TRUE(r.offered);
  EXPECT_EQ(r.status, kStatusOk);
  EXPECT_EQ(r.completion, Completion::Normal);
  // The answer has one more header word than the request, so its element starts at 24 instead of
  // 20: six words of 4 bytes come before it.
  EXPECT_EQ(r.data, Bytes({1, 1, 0, 1, 24, 8, 0, 1}));
  // Reading the state over AT shows that the device service and the AT commands work on the same
  // SAR state.
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, "AT+BODYSARON?\r").answer, "\r\n+BODYSARON: 1\r\n\r\nOK\r\n");

  const auto off = modem.Set(kSar, 1, Bytes({1, 1, 1, 20, 8, 0, 0}));
  EXPECT_EQ(off.data, Bytes({1, 1, 0, 1, 24, 8, 0, 0}));
  EXPECT_EQ(modem.Query(kSar, 1, {}).data, off.data) << "a query reports the same configuration";
}

// Each request breaks one rule of the layout or of the value ranges. The cut element, for example,
// is announced as bytes 20 to 28 while the payload ends at 24.
TEST_F(DeviceServices, SarConfigurationRefusesMalformedRequests) {
  const std::vector<std::vector<uint8_t>> bad = {
      {},                                // nothing
      Bytes({1, 1}),                     // shorter than its header
      Bytes({1, 1, 1, 20, 8, 0}),        // element cut short
      Bytes({1, 1, 1, 200, 8, 0, 1}),    // element offset outside the payload
      Bytes({1, 1, 1, 4, 8, 0, 1}),      // element offset inside the header
      Bytes({1, 1, 1000000, 20, 8}),     // count far beyond the payload
      Bytes({7, 1, 1, 20, 8, 0, 1}),     // unknown mode
      Bytes({1, 1, 1, 20, 8, 0, 9999}),  // back-off index out of range
  };
  for (const auto& request : bad) {
    const auto r = modem.Set(kSar, 1, request);
    EXPECT_EQ(r.status, kStatusInvalidParameter) << request.size();
    EXPECT_TRUE(r.data.empty());
  }
  EXPECT_EQ(modem.Snapshot().on, 0u) << "nothing applied";
}

TEST_F(DeviceServices, NvmReadOfOneByteMatchesTheRequestLayout) {
  ASSERT_EQ(modem.ExecuteAt(Channel::Com, "AT+BODYSARMODE=1").answer, "\r\nOK\r\n");
  // Item 0x103d0000, offset 1, size 1: 00 00 3d 10 01 00 00 00 01 00 00 00.
  const std::vector<uint8_t> request = {0x00, 0x00, 0x3d, 0x10, 0x01, 0, 0, 0, 0x01, 0, 0, 0};
  const auto r = modem.Query(kNvm, 1, request);
  EXPECT_EQ(r.status, kStatusOk);
  // The answer repeats the item and the size but not the offset, so the data begins at byte 8. The
  // byte at offset 1 is the mode set over AT just before.
  EXPECT_EQ(r.data, (std::vector<uint8_t>{0x00, 0x00, 0x3d, 0x10, 0x01, 0, 0, 0, 0x01}));
}

TEST_F(DeviceServices, NvmWriteOfAProfileImageIsWhatAtBodySarReports) {
  // AT+BODYSAR works on the selected profile, so profile 0 has to be selected for the query below
  // to show the image written here.
  ASSERT_EQ(modem.ExecuteAt(Channel::Com, "AT+BODYSARPROFILE=0").answer, "\r\nOK\r\n");
  // Read profile 0's image, lower its first 3G row to 20.5 dB (328) and write it back.
  const auto read = modem.Query(kNvm, 1, Bytes({0x103d0000, 2, 1448}));
  ASSERT_EQ(read.data.size(), 8u + 1448u);
  std::vector<uint8_t> image(read.data.begin() + 8, read.data.end());
  // The row's four values are 16-bit little-endian in sixteenths of a dB: 20.5 * 16 = 328, stored
  // as 0x48 0x01. AT reports the same power in tenths, as 205.
  for (size_t p = 0; p < 4; ++p) {
    image[8 + 2 * p] = 328 & 0xff;
    image[9 + 2 * p] = 328 >> 8;
  }
  const auto write = modem.Set(kNvm, 1, Concat(Bytes({0x103d0000, 2, 1448}), image));
  EXPECT_EQ(write.status, kStatusOk);
  EXPECT_THAT(*modem.ExecuteAt(Channel::Com, "AT+BODYSAR?").answer, ::testing::HasSubstr("1,205,\"0x1\""));

  // And the other way: an AT write shows in the next NVM read of profile 1.
  ASSERT_EQ(modem.ExecuteAt(Channel::Com, "AT+BODYSARPROFILE=1").answer, "\r\nOK\r\n");
  ASSERT_EQ(modem.ExecuteAt(Channel::Com, "AT+BODYSAR=2,200,\"0x1\"").answer, "\r\nOK\r\n");
  // Profile 1's image begins at 2 + 1448 = 1450, so this reads two bytes at offset 1822. The 200
  // written over AT is 20.0 dB, which the item holds as 20 * 16 = 320.
  const auto lte = modem.Query(kNvm, 1, Bytes({0x103d0000, 1450 + 368 + 4, 2}));
  EXPECT_EQ(lte.data, Concat(Bytes({0x103d0000, 2}), {320 & 0xff, 320 >> 8}));
}

TEST_F(DeviceServices, NvmEnableByteWriteIsReportedByTheEnableQuery) {
  const auto write = modem.Set(kNvm, 1, Concat(Bytes({0x103d0000, 0, 1}), {1}));
  ASSERT_EQ(write.status, kStatusOk);
  // Offset 0 is the enable byte. The query goes through the tunnel channel, which shows the value
  // is not tied to the channel that wrote it.
  EXPECT_EQ(modem.ExecuteAt(Channel::Tunnel, "AT+BODYSAREN?\r\n").answer, "\r\n+BODYSAREN: 1\r\n\r\nOK\r\n");
}

// The item is 2 + 2 * 1448 = 2898 bytes long, so 2897 is the last valid offset and a write of two
// bytes there ends one byte too far. In 32 bits 0xffffffff + 2 wraps to 1, which a plain check of
// the sum would accept. An unknown item gets a different status from a bad range.
TEST_F(DeviceServices, NvmRefusesRequestsOutsideTheItem) {
  const struct {
    bool set;
    std::vector<uint8_t> request;
    uint32_t status;
  } cases[] = {
      {false, Bytes({0x103d0000, 0}), kStatusInvalidParameter},              // shorter than its header
      {false, Bytes({0x103d0000, 2898, 1}), kStatusInvalidParameter},        // past the end
      {false, Bytes({0x103d0000, 0xffffffff, 2}), kStatusInvalidParameter},  // offset wraps
      {false, Bytes({0x12345678, 0, 1}), kStatusFailure},                    // no such item
      {true, Bytes({0x103d0000, 0, 4}), kStatusInvalidParameter},            // data missing
      {true, Concat(Bytes({0x103d0000, 2897, 2}), {1, 2}), kStatusInvalidParameter},
  };
  for (const auto& c : cases) {
    const auto r = c.set ? modem.Set(kNvm, 1, c.request) : modem.Query(kNvm, 1, c.request);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.data.empty());
  }
  // Comparing the whole item with its factory content catches a partial write by either of the set
  // requests.
  EXPECT_EQ(modem.Snapshot().bodySar, FactoryBodySarItem());
}

TEST_F(DeviceServices, AtTunnelTakesThePaddedLineAndAnswersText) {
  // Both request sizes give the same answer, which is as long as its text and carries no padding.
  for (size_t size : {1024u, 4096u}) {
    const auto r = modem.Set(kTunnel, 1, TunnelRequest("AT+CGSN\r\n", size));
    EXPECT_EQ(r.status, kStatusOk);
    EXPECT_EQ(std::string(r.data.begin(), r.data.end()), "\r\n864521041234568\r\n\r\nOK\r\n");
  }
  const auto clear = modem.Set(kTunnel, 1, TunnelRequest("AT+BODYSARCLEAR\r\n", 4096));
  EXPECT_EQ(std::string(clear.data.begin(), clear.data.end()), "\r\nOK\r\n");
  // Bytes after the zero padding began make the request malformed.
  auto junk = TunnelRequest("AT\r\n", 1024);
  // The line takes bytes 0 to 3, so byte 40 lies well inside the padding.
  junk[40] = 'x';
  EXPECT_EQ(modem.Set(kTunnel, 1, junk).status, kStatusInvalidParameter);
}

// This service takes the bare command without line end or padding, and puts the text's length in
// front as a 32-bit word, here 25.
TEST_F(DeviceServices, MakerServiceAnswersWithALengthPrefix) {
  const std::string command = "AT+CGSN";
  const auto r = modem.Set(kMaker, 1, std::vector<uint8_t>(command.begin(), command.end()));
  const std::string text = "\r\n864521041234568\r\n\r\nOK\r\n";
  EXPECT_EQ(r.data, Concat(Bytes({static_cast<uint32_t>(text.size())}), std::vector<uint8_t>(text.begin(), text.end())));
  const std::string bad = "AT\x01\x02";
  const auto e = modem.Set(kMaker, 1, std::vector<uint8_t>(bad.begin(), bad.end()));
  // Control characters in the command are answered with an ERROR text behind the length prefix,
  // unlike the requests below, which fail by status and return no data.
  EXPECT_EQ(std::string(e.data.begin() + 4, e.data.end()), "\r\nERROR\r\n");
}

// What the AT services refuse as a module does: the completion carries E_INVALIDARG and no data,
// nothing is carried out, and the trace shows the request as it came.
struct RefusedRequest {
  const char* name;
  bool tunnel;
  // A std::string keeps NUL bytes, which the padded cases and the embedded NUL depend on.
  std::string bytes;
};

// Deriving from the fixture gives each case a new modem and an empty trace, so the single trace
// line can only come from the refused request.
class RefusedAtRequest : public DeviceServices, public ::testing::WithParamInterface<RefusedRequest> {};

TEST_P(RefusedAtRequest, IsNotCarriedOut) {
  const RefusedRequest& c = GetParam();
  const auto r = modem.Set(c.tunnel ? kTunnel : kMaker, 1, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
  EXPECT_EQ(r.status, kStatusInvalidParameter);
  EXPECT_TRUE(r.data.empty());
  // Most cases carry AT+BODYSAREN=1, so an enable value still at 0 shows that the command did not
  // run even though the answer was an error.
  EXPECT_EQ(modem.Snapshot().Enable(), 0) << "the command was carried out";
  ASSERT_EQ(laptop.TraceLines().size(), 1u);
  EXPECT_THAT(laptop.TraceLines()[0], ::testing::HasSubstr("status=0x80070057"));
}

// Does the same filling as TunnelRequest but returns a string, so that a case can add bytes after
// the padding.
std::string Padded(const std::string& text, size_t size) {
  std::string out = text;
  out.resize(size, '\0');
  return out;
}

// Apart from the case of 1000 bytes and the one without padding, the tunnel cases are exactly 1024
// bytes long, so the size check cannot be what refuses them. The NUL case gives its length, 14
// characters and the NUL, because a plain literal would end before it.
INSTANTIATE_TEST_SUITE_P(
    Forms, RefusedAtRequest,
    ::testing::Values(RefusedRequest{"TunnelWithoutPadding", true, "AT+BODYSAREN=1\r\n"},
                      RefusedRequest{"TunnelOfAnotherSize", true, Padded("AT+BODYSAREN=1\r\n", 1000)},
                      RefusedRequest{"TunnelWithoutLineEnd", true, Padded("AT+BODYSAREN=1", 1024)},
                      RefusedRequest{"TunnelWithABareCr", true, Padded("AT+BODYSAREN=1\r", 1024)},
                      RefusedRequest{"TunnelWithTwoLines", true, Padded("AT\r\nAT+BODYSAREN=1\r\n", 1024)},
                      RefusedRequest{"TunnelWithoutCommand", true, Padded("\r\n", 1024)},
                      RefusedRequest{"TunnelWithBytesAfterThePadding", true,
                                     Padded("AT+BODYSAREN=1\r\n", 1023) + "x"},
                      RefusedRequest{"MakerWithCrLf", false, "AT+BODYSAREN=1\r\n"},
                      RefusedRequest{"MakerWithCr", false, "AT+BODYSAREN=1\r"},
                      RefusedRequest{"MakerWithANul", false, std::string("AT+BODYSAREN=1\0", 15)},
                      RefusedRequest{"MakerPadded", false, Padded("AT+BODYSAREN=1", 1024)},
                      RefusedRequest{"MakerEmpty", false, ""}),
    [](const ::testing::TestParamInfo<RefusedRequest>& info) { return std::string(info.param.name); });

TEST_F(DeviceServices, IdsMatchWithoutRegardToCaseAndOtherCommandsAreRefused) {
  EXPECT_TRUE(modem.OffersService("{68223d04-9f6c-4e0f-822d-28441fb72340}"));
  EXPECT_TRUE(modem.OffersService("{E10FF51B-AC2D-4104-86F6-8D621B430189}"));
  // The braces are part of the identifier; only the case of the letters is ignored.
  EXPECT_FALSE(modem.OffersService("68223D04-9F6C-4E0F-822D-28441FB72340"));
  EXPECT_EQ(modem.Set("{da138c64-6515-4893-92b2-a1e1ca7c81ca}", 1, TunnelRequest("AT\r\n", 1024)).status, kStatusOk);
  // A command number the service does not have gets its own status, while a bad payload for a
  // known command is an invalid parameter.
  EXPECT_EQ(modem.Set(kTunnel, 2, TunnelRequest("AT\r\n", 1024)).status, kStatusNotSupported);
  EXPECT_EQ(modem.Set(kTunnel, 1, std::vector<uint8_t>(70000, 'A')).status, kStatusInvalidParameter);
}

// The table gives the services a model has when the configuration does not list them; only the
// K416 has the SAR and NVM services.
TEST(DeviceServiceOffer, EachModelOffersItsServicesAndSaysWhenItHasNone) {
  const struct {
    const char* model;
    bool sar, nvm, tunnel, maker;
  } cases[] = {{"K416", true, true, true, true},
               {"K414", false, false, true, true},
               {"K412", false, false, true, true},
               {"P270", false, false, true, true}};
  for (const auto& c : cases) {
    LaptopFolder laptop(std::string("model=") + c.model + "\n");
    Modem modem(laptop.root());
    SCOPED_TRACE(c.model);
    EXPECT_EQ(modem.OffersService(kSar), c.sar);
    EXPECT_EQ(modem.OffersService(kNvm), c.nvm);
    EXPECT_EQ(modem.OffersService(kTunnel), c.tunnel);
    EXPECT_EQ(modem.OffersService(kMaker), c.maker);
    if (!c.sar) {
      const auto r = modem.Set(kSar, 1, Bytes({1, 1, 1, 20, 8, 0, 1}));
      // The status is the same as for an unknown command of an offered service, so the offered
      // flag is what tells a missing service apart.
      EXPECT_FALSE(r.offered);
      EXPECT_EQ(r.status, kStatusNotSupported);
    }
  }
  // A services line replaces the model's own list: the K414 gains NVM and loses the tunnel it has
  // by default. The space after the comma does no harm.
  LaptopFolder custom("model=K414\nservices=sar, nvm\n");
  EXPECT_TRUE(Modem(custom.root()).OffersService(kNvm));
  EXPECT_FALSE(Modem(custom.root()).OffersService(kTunnel));
}

}  // namespace
}  // namespace testbed::modem
