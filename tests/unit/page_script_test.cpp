// The compiled-in page script carries the service domain of this build, the
// same one that the rest of the program derives from the service host.
#include "src/page_script.h"

#include <gtest/gtest.h>

#include <string>

#include "build_config.h"

namespace {

TEST(PageScript, TrustsTheServiceDomainOfThisBuild) {
  const std::string script(kavro::kPageScript);
  EXPECT_NE(
      script.find("var SERVICE_DOMAIN = '" + std::string(kavro::build::service_domain) + "';"),
      std::string::npos);
  EXPECT_EQ(script.find("@KAVRO_"), std::string::npos) << "a build setting was left unfilled";
}

}  // namespace
