// The events on their way to one page: one batch with the page at a time,
// in the order emitted, of bounded size, and none of them for the next page.

#include "page_event_queue.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using desktop::detail::PageEventQueue;

bool every_event(std::string_view) {
    return true;
}

TEST(PageEventQueue, EventsEmittedWhileABatchIsWithThePageGoTogetherAsTheNextInTheOrderEmitted) {
    PageEventQueue queue;
    queue.add("audio-level", "0.25");
    EXPECT_EQ(queue.take_batch(every_event), R"([["audio-level",0.25]])");
    EXPECT_TRUE(queue.batch_with_page());

    queue.add("audio-level", "0.5");
    queue.add("recording-limit-reached", R"("size")");
    queue.add("popup:show", R"({"id":"a","lines":[1,2]})");
    EXPECT_EQ(queue.take_batch(every_event), std::nullopt);
    queue.batch_done();
    EXPECT_EQ(
        queue.take_batch(every_event),
        R"([["audio-level",0.5],["recording-limit-reached","size"],["popup:show",{"id":"a","lines":[1,2]}]])");
    queue.batch_done();
    EXPECT_EQ(queue.take_batch(every_event), std::nullopt);
    EXPECT_FALSE(queue.batch_with_page());
}

TEST(PageEventQueue, EventsThePageNoLongerListensToAreLeftOut) {
    PageEventQueue queue;
    for (auto [event, payload] : {std::pair{"tick", "1"}, {"gone", "2"}, {"tick", "3"}})
        queue.add(event, payload);
    auto ticks = [](std::string_view event) { return event == "tick"; };
    EXPECT_EQ(queue.take_batch(ticks), R"([["tick",1],["tick",3]])");
    queue.batch_done();

    // Nothing left to send: no batch goes, and the next event goes at once.
    queue.add("gone", "4");
    EXPECT_EQ(queue.take_batch(ticks), std::nullopt);
    EXPECT_FALSE(queue.batch_with_page());
    queue.add("tick", "5");
    EXPECT_EQ(queue.take_batch(ticks), R"([["tick",5]])");
}

TEST(PageEventQueue, ALongQueueGoesInBatchesOfBoundedSizeAndAnEventLargerThanOneGoesAlone) {
    PageEventQueue queue(40);
    for (int i = 0; i < 10; ++i)
        queue.add("tick", std::to_string(i)); // 11 bytes each in a batch
    std::string large(60, 'x');
    queue.add("large", '"' + large + '"');
    queue.add("tick", "10");

    std::vector<std::string> batches;
    while (auto batch = queue.take_batch(every_event)) {
        batches.push_back(*batch);
        queue.batch_done();
    }
    EXPECT_EQ(batches, (std::vector<std::string>{
                           R"([["tick",0],["tick",1],["tick",2]])",
                           R"([["tick",3],["tick",4],["tick",5]])",
                           R"([["tick",6],["tick",7],["tick",8]])",
                           R"([["tick",9]])",
                           R"([["large",")" + large + R"("]])",
                           R"([["tick",10]])",
                       }));
}

TEST(PageEventQueue, TheEventsWaitingWhenThePageGoesAreNotHandedToTheNext) {
    PageEventQueue queue;
    queue.add("tick", "1");
    ASSERT_TRUE(queue.take_batch(every_event));
    queue.add("tick", "2");
    queue.add("tick", "3");
    queue.page_gone();
    // The batch with the page that went still ends as usual.
    EXPECT_EQ(queue.take_batch(every_event), std::nullopt);
    queue.batch_done();
    EXPECT_EQ(queue.take_batch(every_event), std::nullopt);
    queue.add("tick", "4");
    EXPECT_EQ(queue.take_batch(every_event), R"([["tick",4]])");
}

} // namespace
