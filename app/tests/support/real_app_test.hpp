#pragma once
// Test support: a GoogleTest suite whose tests share one application under
// test, started once for the suite. Every test begins with the program
// ready and ends by checking that neither page's content-security policy
// refused anything (a test that provokes refusals takes them itself first).
//
//   class ChatShell : public kerbwise::testing::RealAppTest {
//   protected:
//       static void SetUpTestSuite() { start_app({.local_storage = {{"norvella_auth", stored}}}); }
//   };
//   TEST_F(ChatShell, ShowsTheTable) { WebDriver& main = app().in("main"); ... }

#include "app_under_test.hpp"

#include <gtest/gtest.h>
#include <memory>

namespace kerbwise::testing {

class RealAppTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { start_app(); }
    static void TearDownTestSuite() { s_real.reset(); }
    static void start_app(AppOptions options = {}) {
        s_real = std::make_unique<AppUnderTest>(std::move(options));
    }

    void SetUp() override {
        ASSERT_TRUE(s_real && s_real->display().ready()) << "no X display";
        ASSERT_TRUE(s_real->ready()) << s_real->app().log();
    }
    void TearDown() override {
        if (s_real && s_real->ready() && s_real->app().running()) {
            EXPECT_EQ(s_real->app().take_policy_refusals(), std::vector<std::string>{});
        }
    }

    static AppUnderTest& real() { return *s_real; }
    static RunningApp& app() { return s_real->app(); }

  private:
    static inline std::unique_ptr<AppUnderTest> s_real;
};

} // namespace kerbwise::testing
