/*
 * Exercises named shared memory with writer and reader handles in one process: creation,
 * replacement, resizing, reads and descriptor use. The fixture sets a prefix holding the process
 * id, which becomes part of each object's name, so parallel runs do not collide. A handle stays
 * tied to the object it opened, while the name may pass to a newer one; several tests rest on that
 * difference.
 */
#include "platform/object_name.hpp"
#include "platform/shared_memory.hpp"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

using platform::SharedMemory;

class SharedMemoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        prefix = "kwtest-platform-" + std::to_string(::getpid()) + "-";
        ::setenv(std::string(platform::object_prefix_variable).c_str(), prefix.c_str(), 1);
    }
    // The object's name is built from the prefix, so the removal must run while the variable is
    // still set.
    void TearDown() override {
        SharedMemory::remove(name);
        ::unsetenv(std::string(platform::object_prefix_variable).c_str());
    }
    std::string prefix;
    std::string name = "Local\\KerbwiseTestMapping";
};

TEST_F(SharedMemoryTest, NamesCarryThePrefixAndTheWindowsName) {
    EXPECT_EQ(platform::posix_object_name("Local\\IRSDKMemMapFileName"),
              "/" + prefix + "Local\\IRSDKMemMapFileName");
    ::unsetenv(std::string(platform::object_prefix_variable).c_str());
    EXPECT_EQ(platform::posix_object_name("$pcars2$"), "/$pcars2$");
}

TEST_F(SharedMemoryTest, ReaderSeesWhatTheCreatorWrites) {
    EXPECT_FALSE(SharedMemory::can_open(name));
    EXPECT_FALSE(SharedMemory::open_read_only(name));

    auto writer = SharedMemory::create(name, 8192);
    ASSERT_TRUE(writer) << writer.error().message();
    ASSERT_EQ(writer->writable_bytes().size(), 8192u);
    // Offset 4096 lies in the second half, which the 4096-byte replacement further down does not
    // have.
    std::memcpy(writer->writable_bytes().data() + 4096, "lap", 3);

    EXPECT_TRUE(SharedMemory::can_open(name));
    auto reader = SharedMemory::open_read_only(name);
    ASSERT_TRUE(reader) << reader.error().message();
    EXPECT_EQ(reader->size(), 8192u);
    EXPECT_TRUE(reader->writable_bytes().empty());
    EXPECT_EQ(std::memcmp(reader->bytes().data() + 4096, "lap", 3), 0);

    // Creating again replaces the object; the old mapping stays readable.
    auto replacement = SharedMemory::create(name, 4096);
    ASSERT_TRUE(replacement);
    // These bytes lie past the replacement's end, so they can come only from the first object,
    // which the mapping keeps alive.
    EXPECT_EQ(std::memcmp(reader->bytes().data() + 4096, "lap", 3), 0);
    EXPECT_EQ(SharedMemory::open_read_only(name)->size(), 4096u);

    SharedMemory::remove(name);
    EXPECT_FALSE(SharedMemory::can_open(name));
}

// Another process may cut, grow or replace the object under a reader's
// mapping: the reader sees it in the object's size and name, before it reads.
TEST_F(SharedMemoryTest, AReaderSeesItsObjectCutGrownOrReplaced) {
    auto writer = SharedMemory::create(name, 8192);
    ASSERT_TRUE(writer);
    auto reader = SharedMemory::open_read_only(name);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->object_size(), 8192u);
    EXPECT_TRUE(reader->is_named(name));

    // The two bytes fill offsets 4094 and 4095, the last ones left after the cut to 4096.
    std::memcpy(writer->writable_bytes().data() + 4094, "kw", 2);
    ASSERT_TRUE(writer->set_object_size(4096));
    EXPECT_EQ(reader->object_size(), 4096u);
    EXPECT_EQ(reader->size(), 8192u); // the mapping keeps its length
    // Reads through the descriptor end where the object now ends.
    std::byte read[4]{};
    // Four bytes are asked for at 4094, but the object ends at 4096, so two arrive.
    EXPECT_EQ(reader->read(4094, read), 2u);
    EXPECT_EQ(std::memcmp(read, "kw", 2), 0);
    EXPECT_EQ(reader->read(4096, read), 0u);
    // Offset 8190 is still inside the 8192-byte mapping, yet the read gives nothing because the
    // object's present end decides.
    EXPECT_EQ(reader->read(8190, read), 0u);
    ASSERT_TRUE(writer->set_object_size(16384));
    EXPECT_EQ(reader->object_size(), 16384u);
    EXPECT_FALSE(reader->set_object_size(4096)) << "a reader cannot cut the object";

    auto replacement = SharedMemory::create(name, 8192);
    ASSERT_TRUE(replacement);
    // The replacement has the same size, so size alone would not reveal the change; the name now
    // leads to another object.
    EXPECT_FALSE(reader->is_named(name));
    EXPECT_TRUE(replacement->is_named(name));
    // Once the name is gone, even the newest handle no longer counts as named.
    SharedMemory::remove(name);
    EXPECT_FALSE(replacement->is_named(name));
}

TEST_F(SharedMemoryTest, ProbingLeavesNoDescriptorOpen) {
    auto writer = SharedMemory::create(name, 4096);
    ASSERT_TRUE(writer);
    // The directory iterator holds a descriptor of its own while it counts. That adds the same
    // amount to each count, so comparisons still hold.
    auto open_descriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator{});
    };
    auto before = open_descriptors();
    // Both outcomes are repeated, since a probe could leave a descriptor behind on success or on
    // failure.
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(SharedMemory::can_open(name));
        ASSERT_FALSE(SharedMemory::can_open("Local\\KerbwiseAbsent"));
    }
    {
        auto mapping = SharedMemory::open_read_only(name);
        EXPECT_EQ(open_descriptors(), before + 1); // the object, for its size
        // The move hands over the open object; after the block the count must be back at its
        // start, so neither handle may leave the descriptor open.
        SharedMemory moved = std::move(*mapping);
        EXPECT_TRUE(moved.is_named(name));
    }
    EXPECT_EQ(open_descriptors(), before);
}

} // namespace
