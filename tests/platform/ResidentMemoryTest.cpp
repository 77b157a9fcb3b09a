#include "platform/ResidentMemory.h"

#include <Poco/DateTimeFormatter.h>
#include <Poco/Exception.h>
#include <Poco/NumberParser.h>
#include <Poco/Timestamp.h>

#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace orvf {
namespace {

// Written at run time: a page of the writable data, and a heap object
// reached through the relocated read-only data (its virtual table).
int g_written = 0;
const char* const kConstantTable[] = {"alpha", "beta", "gamma"};

struct Shape {
    virtual ~Shape() = default;
    virtual int Sides() const = 0;
};
struct Triangle : Shape {
    int Sides() const override { return 3; }
};

// What the program still does after the drop: code of its own and of the
// libraries runs, read-only tables read the same, written data keeps what
// was written, exceptions unwind through the libraries (their unwind
// tables are read-only data too). Twice, and while other threads run.
TEST(ResidentMemoryTest, ProgramAndLibrariesWorkOnAfterTheDrop) {
    g_written = 4711;
    std::unique_ptr<Shape> shape = std::make_unique<Triangle>();
    std::vector<std::thread> threads;
    std::vector<int> sums(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &sums] {
            for (int i = 0; i < 2000; ++i) sums[t] += static_cast<int>(std::to_string(i).size());
        });
    }
    EXPECT_GT(ResidentMemory::Release(), 0u);
    EXPECT_GT(ResidentMemory::DropReadOnlyMappings(), 0u);
    for (auto& thread : threads) thread.join();
    for (int sum : sums) EXPECT_EQ(6890, sum);

    EXPECT_EQ(4711, g_written);
    EXPECT_STREQ("gamma", kConstantTable[2]);
    EXPECT_EQ(3, shape->Sides());
    EXPECT_TRUE(std::regex_match("20261217", std::regex("[0-9]{8}")));
    EXPECT_EQ("1970-01-01", Poco::DateTimeFormatter::format(Poco::Timestamp(0), "%Y-%m-%d"));
    EXPECT_THROW(Poco::NumberParser::parse("x1"), Poco::SyntaxException);
    try {
        throw std::runtime_error("unwound");
    } catch (const std::exception& e) {
        EXPECT_STREQ("unwound", e.what());
    }
}

}  // namespace
}  // namespace orvf
