// Pieces of the daemon tested on their own: the stored failure-actions image.
#include <gtest/gtest.h>


#include "daemon/service_store.h"

namespace testbed::daemon {
namespace {

TEST(FailureActionsImage, RoundTripsAndRefusesBrokenImages) {
  wire::FailureActionsRec fa;
  fa.resetPeriod = 86400;
  fa.actions = {{1, 20000}, {1, 20000}, {0, 0}};
  auto image = EncodeFailureActions(fa);
  ASSERT_EQ(image.size(), 20u + 3 * 8);
  auto back = DecodeFailureActions(image);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->resetPeriod, 86400u);
  EXPECT_EQ(back->actions, fa.actions);

  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  auto withCount = [&](std::uint32_t count, std::uint32_t offset) {
    auto b = image;
    b[12] = static_cast<std::uint8_t>(count);
    b[13] = static_cast<std::uint8_t>(count >> 8);
    b[14] = static_cast<std::uint8_t>(count >> 16);
    b[15] = static_cast<std::uint8_t>(count >> 24);
    b[16] = static_cast<std::uint8_t>(offset);
    return b;
  };
  const Case bad[] = {
      {"shorter than the header", std::vector<std::uint8_t>(image.begin(), image.begin() + 19)},
      {"count beyond the image", withCount(4, 20)},
      {"count of 2^32-1", withCount(0xFFFFFFFFu, 20)},
      {"offset inside the header", withCount(3, 4)},
      {"offset beyond the image", withCount(1, 200)},
  };
  for (const auto& c : bad) EXPECT_FALSE(DecodeFailureActions(c.bytes).has_value()) << c.what;
}

}  // namespace
}  // namespace testbed::daemon
