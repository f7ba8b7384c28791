/*
 * Checks a named event through two handles in one process, one that creates and signals it and one
 * opened by name that waits. The process id in the object prefix keeps parallel runs apart.
 */
#include "platform/named_event.hpp"
#include "platform/object_name.hpp"
#include "test_support/busy_machine_budget.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using platform::NamedEvent;

class NamedEventTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv(std::string(platform::object_prefix_variable).c_str(),
                 ("kwtest-platform-" + std::to_string(::getpid()) + "-").c_str(), 1);
    }
    // The removal comes first, so that it runs under the same prefix as the creation.
    void TearDown() override {
        NamedEvent::remove(name);
        ::unsetenv(std::string(platform::object_prefix_variable).c_str());
    }
    std::string name = "Local\\KerbwiseTestEvent";
};

TEST_F(NamedEventTest, OpenNeedsAnExistingEvent) {
    EXPECT_FALSE(NamedEvent::open(name));
    auto created = NamedEvent::create(name);
    ASSERT_TRUE(created) << created.error().message();
    EXPECT_TRUE(NamedEvent::open(name));
}

TEST_F(NamedEventTest, SignalsWakeAWaiterOnceAndDoNotPileUp) {
    auto writer = NamedEvent::create(name);
    ASSERT_TRUE(writer);
    auto reader = NamedEvent::open(name);
    ASSERT_TRUE(reader);

    EXPECT_FALSE(reader->wait_for(1ms));
    // A hundred signals with no waiter leave one pending wake: the first wait takes it and the
    // second times out.
    for (int i = 0; i < 100; ++i)
        writer->signal();
    EXPECT_TRUE(reader->wait_for(0ms));
    EXPECT_FALSE(reader->wait_for(1ms));

    // The delay lets the wait below usually begin before the signal arrives; either order passes.
    std::jthread signaller([&] {
        std::this_thread::sleep_for(20ms);
        writer->signal();
    });
    EXPECT_TRUE(reader->wait_for(test_support::busy_machine_budget));
}

} // namespace
