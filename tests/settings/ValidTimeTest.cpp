/*
 * Checks how month entries with start and end hours, read from a general settings element, become
 * the windows that decide whether a time is valid for errors or for measurements. The first test
 * parses single entries and counts their debug messages; the others ask VaildTimeManager, which
 * gets its windows directly, through Update or from loaded settings. The fixture runs each test in
 * Tokyo time and drops the singletons before and after, so windows do not pass from one test to
 * the next. Tests that depend on the current month must set the clock before the manager picks its
 * windows.
 */
#include <gtest/gtest.h>

#include <optional>

#include "support/TestRoot.h"
#include "support/ZoneGuard.h"

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <Poco/DateTime.h>

#include "foundation/Clock.h"
#include "foundation/TimeStamp.h"
#include "settings/PlantSettingsTestSupport.h"
#include "settings/SystemSettingXmlManager.h"
#include "settings/VaildTimeManager.h"
#include "settings/XmlDataGeneral.h"
#include "settings/XmlDataGeneralValidTime.h"

namespace orvf {
namespace {

using plant_test::CaptureLines;
using plant_test::CountContaining;
using plant_test::CountLines;
using plant_test::Tree;

// The count checks match on this tag, so it has to be exactly the text the entry parser logs with,
// in its shortened spelling.
const std::string kTag = "XmlDatGenVlTm";

// Local wall-clock time in Asia/Tokyo (UTC+9, no daylight saving) as a stamp.
TimeStamp Tokyo(int year, int month, int day, int hour, int minute) {
    // The wall-clock digits are first taken as UTC and then moved back nine hours: 2024-03-15
    // 08:00 in Tokyo becomes 2024-03-14 23:00 UTC. The offset is fixed here, so the expected
    // stamps do not rest on the process time zone that the manager's local hours are tested with.
    Poco::DateTime utc(year, month, day, hour, minute);
    utc -= Poco::Timespan(9 * Poco::Timespan::HOURS);
    return TimeStamp(utc.timestamp());
}

// Every test here runs in a non-UTC zone and with fresh singletons.
class ValidTimeTest : public ::testing::Test {
protected:
    // The zone is in force before the singletons are dropped, so a manager created in a test body
    // works with Tokyo time from its first use.
    void SetUp() override {
        zone_.emplace("Asia/Tokyo");
        TestRoot::ResetSingletons();
    }
    // The clock is reset because several tests pin it to a date, which would otherwise choose the
    // month for whatever runs next. The zone is released last, after the singletons that worked
    // under it.
    void TearDown() override {
        TestRoot::ResetSingletons();
        Clock::Reset();
        zone_.reset();
    }

    // The node tree lives only until the end of the return statement, so the returned settings
    // must not point into it.
    static std::unique_ptr<XmlDataGeneral> General(const std::string& children) {
        return XmlDataGeneral::Parse(Tree("<general>" + children + "</general>").get());
    }

    // Builds a window directly from hours, without the XML range checks. The stored hours are 16
    // bits wide, hence the casts, and the values 0 to 24 used here fit. The caller gets ownership
    // and hands it on to the manager.
    static std::unique_ptr<ValidTimeWindow> Window(int start, int end) {
        std::unique_ptr<ValidTimeWindow> window(new ValidTimeWindow);
        window->start = static_cast<std::int16_t>(start);
        window->end = static_cast<std::int16_t>(end);
        return window;
    }

private:
    // Held in an optional so that SetUp and TearDown choose when the zone begins and ends; as a
    // plain member it would last as long as the fixture object.
    std::optional<ZoneGuard> zone_;
};

// A month outside 1 to 12, empty or missing drops the whole entry with a message. A bad hour is
// milder: the entry stays and that hour becomes 0. Hours from 0 to 24 are accepted, 24 included,
// since an end of 24 is needed to cover the last hour of the day.
TEST_F(ValidTimeTest, EntryFieldRules) {
    struct Row {
        std::string element;
        // When this is false the three numbers are not compared, so the zeros in those rows are
        // only fillers.
        bool kept;
        std::int32_t month;
        std::int32_t start;
        std::int32_t end;
        // Whole debug messages expected, in any order.
        std::vector<std::string> messages;
    };
    const std::string month_message = "month_ value is out of range.";
    const std::string start_message = "start_time_ value is out of range.";
    const std::string end_message = "end_time_ value is out of range.";
    // In the row with 25 and -1 both hours fall back to 0 and each gives its own message. Empty
    // hours give 0 silently, "0xC" is read as 12, and of two start times the later one, 5, wins.
    // The last row differs from the month failures: its element name is in the wrong case, so it
    // is refused without a message.
    const std::vector<Row> rows = {
        {R"(<validTime><startTime>1</startTime></validTime>)", false, 0, 0, 0, {month_message}},
        {R"(<validTime month=""/>)", false, 0, 0, 0, {month_message}},
        {R"(<validTime month="0"/>)", false, 0, 0, 0, {month_message}},
        {R"(<validTime month="13"/>)", false, 0, 0, 0, {month_message}},
        {R"(<validTime month="12"/>)", true, 12, 0, 0, {}},
        {R"(<validTime month="0xC"/>)", true, 12, 0, 0, {}},
        {R"(<validTime month="1"><startTime>8</startTime><endTime>17</endTime></validTime>)", true, 1, 8, 17, {}},
        {R"(<validTime month="1"><startTime>24</startTime><endTime>24</endTime></validTime>)", true, 1, 24, 24, {}},
        {R"(<validTime month="1"><startTime>25</startTime><endTime>-1</endTime></validTime>)",
         true, 1, 0, 0, {start_message, end_message}},
        {R"(<validTime month="1"><startTime>-1</startTime></validTime>)", true, 1, 0, 0, {start_message}},
        {R"(<validTime month="2"><startTime></startTime><endTime></endTime></validTime>)", true, 2, 0, 0, {}},
        {R"(<validTime month="2"><startTime>3</startTime><startTime>5</startTime><x>9</x></validTime>)",
         true, 2, 5, 0, {}},
        {R"(<validtime month="2"/>)", false, 0, 0, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.element);
        std::unique_ptr<XmlDataGeneralValidTime> entry;
        // Parsing runs inside the capture so that the lines it logs are collected; the result
        // comes out through the captured reference.
        const auto lines = CaptureLines([&] { entry = XmlDataGeneralValidTime::Parse(Tree(row.element).get()); });
        ASSERT_EQ(static_cast<bool>(entry), row.kept);
        if (entry) {
            EXPECT_EQ(entry->GetMonth(), row.month);
            EXPECT_EQ(entry->GetStartTime(), row.start);
            EXPECT_EQ(entry->GetEndTime(), row.end);
        }
        for (const std::string& message : row.messages) {
            EXPECT_EQ(CountLines(lines, "D", kTag, message), 1u) << message;
        }
        // The loop above proves that the expected messages came once each. This total proves that
        // no further range message came with them.
        EXPECT_EQ(CountContaining(lines, "value is out of range."), row.messages.size());
    }
    EXPECT_FALSE(XmlDataGeneralValidTime::Parse(nullptr));
}

// An hour is inside when start <= hour < end. With 8 to 17, 16:59 is inside and 17:00 is not. With
// 22 to 6 no hour can be both at least 22 and below 6, so even 23:00 is outside.
TEST_F(ValidTimeTest, WindowsAreHalfOpenLocalHoursWithoutWrap) {
    struct Row {
        int start;
        int end;
        int hour;
        int minute;
        bool inside;
    };
    const Row rows[] = {
        {8, 17, 8, 0, true},   {8, 17, 16, 59, true}, {8, 17, 17, 0, false}, {8, 17, 7, 59, false},
        {0, 24, 0, 0, true},   {0, 24, 23, 59, true}, {0, 24, 12, 0, true},
        // No wrap past midnight.
        {22, 6, 23, 0, false}, {22, 6, 3, 0, false},  {22, 6, 22, 0, false},
        // An entry without hours: no hour lies inside.
        {0, 0, 0, 0, false},   {0, 0, 12, 0, false},
    };
    VaildTimeManager* manager = VaildTimeManager::GetInstance();
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.start << "-" << row.end << " at " << row.hour << ":" << row.minute);
        // 2024-03-15 is a Friday in JST, i.e. 2024-03-14 in UTC for the early hours.
        const TimeStamp time = Tokyo(2024, 3, 15, row.hour, row.minute);
        // One window is set while the other is null, then the roles are swapped. The null side
        // must answer true throughout, which shows that the two windows do not influence each
        // other.
        manager->SetErrorWindow(Window(row.start, row.end));
        manager->SetMeasurementWindow(nullptr);
        EXPECT_EQ(manager->IsErrorValidTime(time), row.inside);
        EXPECT_TRUE(manager->IsMeasurementValidTime(time));
        manager->SetErrorWindow(nullptr);
        manager->SetMeasurementWindow(Window(row.start, row.end));
        EXPECT_TRUE(manager->IsErrorValidTime(time));
        EXPECT_EQ(manager->IsMeasurementValidTime(time), row.inside);
    }
}

// Having no window means valid at any hour. That is the opposite of a window from 0 to 0, which
// lets no hour in.
TEST_F(ValidTimeTest, WithoutAnyEntryBothTestsAnswerTrue) {
    VaildTimeManager* manager = VaildTimeManager::GetInstance();
    for (int hour = 0; hour < 24; ++hour) {
        EXPECT_TRUE(manager->IsErrorValidTime(Tokyo(2024, 6, 1, hour, 30)));
        EXPECT_TRUE(manager->IsMeasurementValidTime(Tokyo(2024, 6, 1, hour, 30)));
    }
}

TEST_F(ValidTimeTest, UpdateTakesTheFirstEntryOfTheCurrentLocalMonthAndKeepsOldWindowsOtherwise) {
    VaildTimeManager* manager = VaildTimeManager::GetInstance();
    const TimeStamp morning = Tokyo(2024, 3, 15, 7, 0);
    const TimeStamp noon = Tokyo(2024, 3, 15, 12, 0);
    const TimeStamp evening = Tokyo(2024, 3, 15, 20, 0);

    // Update picks its entries by the current month, so the clock is pinned to March. The queries
    // below carry their own times.
    Clock::Set(Tokyo(2024, 3, 15, 12, 0).GetTimestamp());
    // Two March entries follow one for February. Taking the first gives 8 to 17, so 07:00 is
    // refused; the second, 0 to 24, would have let it in.
    auto march = General(R"(
        <errorValidTime>
          <validTime month="2"><startTime>0</startTime><endTime>1</endTime></validTime>
          <validTime month="3"><startTime>8</startTime><endTime>17</endTime></validTime>
          <validTime month="3"><startTime>0</startTime><endTime>24</endTime></validTime>
        </errorValidTime>
        <measurementValidTime>
          <validTime month="4"><startTime>0</startTime><endTime>1</endTime></validTime>
        </measurementValidTime>)");
    manager->Update(march.get());
    EXPECT_FALSE(manager->IsErrorValidTime(morning));
    EXPECT_TRUE(manager->IsErrorValidTime(noon));
    EXPECT_FALSE(manager->IsErrorValidTime(evening));
    // No March entry for measurements: still no window.
    EXPECT_TRUE(manager->IsMeasurementValidTime(evening));

    // Nothing for this month: the earlier window stays in force.
    auto other_months = General(R"(<errorValidTime><validTime month="4"/></errorValidTime>)");
    // The April entry has no hours and would be an empty window if it were taken, so noon staying
    // valid shows that it was passed over.
    manager->Update(other_months.get());
    EXPECT_FALSE(manager->IsErrorValidTime(morning));
    EXPECT_TRUE(manager->IsErrorValidTime(noon));

    // Null settings are no request to clear: the 8 to 17 window must survive them too.
    manager->Update(nullptr);
    EXPECT_TRUE(manager->IsErrorValidTime(noon));
    EXPECT_FALSE(manager->IsErrorValidTime(evening));

    auto new_march = General(R"(
        <errorValidTime><validTime month="3"><startTime>19</startTime><endTime>21</endTime></validTime></errorValidTime>
        <measurementValidTime><validTime month="3"><startTime>6</startTime><endTime>8</endTime></validTime>
        </measurementValidTime>)");
    // A matching month replaces the old error window, 8 to 17, by 19 to 21, and the same call
    // gives measurements their first window, 6 to 8.
    manager->Update(new_march.get());
    EXPECT_FALSE(manager->IsErrorValidTime(noon));
    EXPECT_TRUE(manager->IsErrorValidTime(evening));
    EXPECT_TRUE(manager->IsMeasurementValidTime(morning));
    EXPECT_FALSE(manager->IsMeasurementValidTime(noon));
}

TEST_F(ValidTimeTest, CurrentMonthIsThatOfTheLocalCalendar) {
    // 2024-03-31 16:30 UTC is already 1 April in Tokyo.
    Clock::Set(Poco::DateTime(2024, 3, 31, 16, 30).timestamp());
    auto general = General(R"(<errorValidTime>
          <validTime month="3"><startTime>0</startTime><endTime>24</endTime></validTime>
          <validTime month="4"><startTime>9</startTime><endTime>10</endTime></validTime>
        </errorValidTime>)");
    VaildTimeManager* manager = VaildTimeManager::GetInstance();
    manager->Update(general.get());
    EXPECT_TRUE(manager->IsErrorValidTime(Tokyo(2024, 4, 1, 9, 30)));
    // 01:30 would lie inside the March entry of 0 to 24, so this answer shows that the April one
    // was chosen.
    EXPECT_FALSE(manager->IsErrorValidTime(Tokyo(2024, 4, 1, 1, 30)));
}

TEST_F(ValidTimeTest, NewInstanceTakesTheWindowsOfTheLoadedSettings) {
    // Both the clock and the settings must be in place before the manager is first asked for,
    // because this test makes no Update call of its own. The July entry then has to be found by
    // the new instance itself.
    Clock::Set(Tokyo(2024, 7, 10, 12, 0).GetTimestamp());
    ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(Tree(R"(<logger><general>
        <errorValidTime><validTime month="7"><startTime>8</startTime><endTime>17</endTime></validTime></errorValidTime>
        </general></logger>)")));
    VaildTimeManager* manager = VaildTimeManager::GetInstance();
    EXPECT_TRUE(manager->IsErrorValidTime(Tokyo(2024, 7, 10, 9, 0)));
    EXPECT_FALSE(manager->IsErrorValidTime(Tokyo(2024, 7, 10, 18, 0)));
    EXPECT_TRUE(manager->IsMeasurementValidTime(Tokyo(2024, 7, 10, 18, 0)));
}

}  // namespace
}  // namespace orvf
