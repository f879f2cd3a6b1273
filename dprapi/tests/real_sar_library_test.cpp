// The SAR MBIM road with the real OrvikSarDll.dll beside the host (skipped until it is built):
// readiness, the switches and the table reach the K416 module's device services, never the
// module maker's AT service.
#include <gtest/gtest.h>

#include "dpr_laptop.h"

namespace dprtest {
namespace {

TEST(RealSarLibrary, ExportsReachTheModuleThroughItsDeviceServices) {
  if (!DprLaptop::RealSarLibraryBuilt()) GTEST_SKIP() << "OrvikSarDll.dll is not built";
  DprLaptop laptop("wendrick-k416", SarLibrary::Real);
  const HostRun run = laptop.Run({"ready", "get_BodySarValue", "set_BodySarValue=1,205,\"0x1\"", "get_BodySarValue",
                                  "set_BodySarEnable=1", "get_BodySarEnable", "set_BodySarClear", "get_BodySarValue"});
  EXPECT_EQ(run.Line("get_IsMBIMReady"), "get_IsMBIMReady rc=0 ready=1");
  const std::string factory = run.Line("get_BodySarValue", 0);
  EXPECT_NE(factory.find("rc=0 text=+BODYSAR:\\r\\n1,235,\"0x1\"\\r\\n1,235,\"0x2\""), std::string::npos) << factory;
  EXPECT_EQ(run.Line("set_BodySarValue"), "set_BodySarValue rc=0");
  EXPECT_NE(run.Line("get_BodySarValue", 1).find("+BODYSAR:\\r\\n1,205,\"0x1\""), std::string::npos);
  EXPECT_EQ(run.Line("set_BodySarEnable"), "set_BodySarEnable rc=0");
  EXPECT_EQ(run.Line("set_BodySarClear"), "set_BodySarClear rc=0");
  EXPECT_EQ(run.Line("get_BodySarValue", 2), factory);
  EXPECT_TRUE(laptop.MakerCommands().empty());
}

}  // namespace
}  // namespace dprtest
