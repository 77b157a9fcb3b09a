// The catalogue of a model in flat records: the layout's entries and slots,
// and a device's values as views of its store.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/TimeStamp.h"
#include "message/MeasurementDevice.h"
#include "message/MeasurementLayout.h"
#include "message/MeasurementStore.h"
#include "message/MeasurementValue.h"

namespace orvf {
namespace {

// Entries in catalogue order; a key seen again (branch "00" is stored as
// "01") shares the slot of its first entry, and the slot's catalogue value
// is the entry added last under it, as a look-up by key finds it.
TEST(MeasurementLayoutTest, EntriesShareTheSlotOfTheirKey) {
    MeasurementLayout layout;
    struct Case {
        const char* branch;
        const char* id;
        std::uint32_t slot;
    };
    const std::vector<Case> cases = {
        {"00", "111202", 0}, {"01", "101100", 1}, {"02", "101100", 2}, {"01", "114202", 3},
        {"01", "111202", 0}, {"00", "604202", 4}, {"03", "11", 5},     {"01", "114203", 6},
    };
    for (const Case& c : cases) EXPECT_EQ(layout.AddEntry(c.branch, c.id, "kW"), c.slot) << c.id;
    EXPECT_EQ(layout.GetEntryCount(), cases.size());
    EXPECT_EQ(layout.GetSlotCount(), 7u);
    EXPECT_EQ(layout.GetEntryBranchNo(0), "01");
    EXPECT_EQ(layout.GetSlotEntry(0), 4u);
    EXPECT_EQ(layout.GetSlotEntry(1), 1u);
    for (const Case& c : cases) {
        EXPECT_EQ(layout.FindSlot(MeasurementLayout::StoredBranchNo(c.branch), c.id),
                  static_cast<std::int32_t>(c.slot))
            << c.id;
    }
    EXPECT_EQ(layout.FindSlot("00", "111202"), -1);
    EXPECT_EQ(layout.FindSlot("01", "999999"), -1);
    EXPECT_EQ(layout.FindSlot("", ""), -1);
    // Kinds, and the counters numbered among themselves.
    EXPECT_EQ(layout.GetSlotKind(0), MeasurementLayout::Kind::kAverage);
    EXPECT_EQ(layout.GetSlotKind(3), MeasurementLayout::Kind::kCounterDifference);
    EXPECT_EQ(layout.GetSlotKind(5), MeasurementLayout::Kind::kNone);
    EXPECT_EQ(layout.GetCounterCount(), 3u);
    EXPECT_EQ(layout.GetCounterIndex(3), 0u);
    EXPECT_EQ(layout.GetCounterIndex(4), 1u);
    EXPECT_EQ(layout.GetCounterIndex(6), 2u);
    double min = 0;
    double max = 0;
    EXPECT_FALSE(layout.GetCounterRange(3, &min, &max));
    layout.SetCounterRange(3, 10, 9);
    EXPECT_FALSE(layout.GetCounterRange(3, &min, &max)) << "an empty range is none";
    layout.SetCounterRange(3, 0, 99999);
    EXPECT_TRUE(layout.GetCounterRange(3, &min, &max));
    EXPECT_EQ(max, 99999);
}

// A device's values are views of its store: each query hands out views with
// their own display names, and what one view writes every other shows.
TEST(MeasurementLayoutTest, ADeviceHandsOutViewsOfItsRecords) {
    auto layout = std::make_shared<MeasurementLayout>();
    layout->AddEntry("00", "111202", "kW");
    layout->AddEntry("01", "101100", "V");
    layout->AddEntry("02", "101100", "V");
    auto device = std::make_shared<MeasurementDevice>("0103", layout);
    ASSERT_NE(device->GetStore(), nullptr);

    const auto power = device->GetMeasurementValue("01", "111202");
    ASSERT_NE(power, nullptr);
    EXPECT_EQ(power->GetPhysicalId(), "0103");
    EXPECT_EQ(power->GetKey(), "01111202");
    EXPECT_EQ(power->GetUnit(), "kW");
    EXPECT_EQ(power->GetTime(), nullptr);
    EXPECT_EQ(power->GetDeviceId(), 0);
    EXPECT_EQ(device->GetMeasurementValue("00", "111202"), nullptr);

    const std::shared_ptr<TimeStamp> time(TimeStamp::ParseDateTime("2024-05-01 10:00:00"));
    power->SetValue(time, 12.5);
    power->SetSummaryInfo(7, 3, 12500);
    const auto again = device->GetMeasurementValue("01", "111202");
    double value = 0;
    ASSERT_NE(again->GetTimeAndValue(&value), nullptr);
    EXPECT_EQ(*again->GetTime(), *time);
    EXPECT_EQ(value, 12.5);
    EXPECT_EQ(again->GetDeviceId(), 7);
    EXPECT_EQ(again->GetSummaryValue(), 12500);
    EXPECT_EQ(again->GetSummaryScale(), 3);
    // The CSV log takes a summary once, whichever view it reads.
    std::int32_t device_id = 0;
    double summary = 0;
    std::int32_t scale = 0;
    EXPECT_TRUE(power->TakeForCsvOutput(&device_id, &summary, &scale));
    EXPECT_FALSE(again->TakeForCsvOutput(&device_id, &summary, &scale));
    EXPECT_TRUE(again->IsCsvOutputDone());

    const auto inputs = device->GetMeasurementValuesWithName("101100", "Input");
    ASSERT_NE(inputs, nullptr);
    ASSERT_EQ(inputs->size(), 2u);
    EXPECT_EQ((*inputs)[0]->GetKey(), "01101100");
    EXPECT_EQ((*inputs)[1]->GetKey(), "02101100");
    EXPECT_EQ((*inputs)[0]->GetDisplayName(), "Input");
    const auto renamed = device->GetMeasurementValuesWithName("101100", "Other");
    EXPECT_EQ((*inputs)[0]->GetDisplayName(), "Input") << "each query names its own views";
    EXPECT_EQ(device->GetMeasurementValuesWithName("999999", "x"), nullptr);

    // Values added one by one come after the layout's and win the look-up of
    // their key.
    auto extra = std::make_shared<MeasurementValue>("0103", "00", "101100", "mV");
    device->AddMeasurementValue(extra);
    EXPECT_EQ(device->GetMeasurementValue("01", "101100"), extra);
    const auto by_key = device->GetMeasurementValuesByKey("01", "101100");
    ASSERT_NE(by_key, nullptr);
    ASSERT_EQ(by_key->size(), 2u);
    EXPECT_EQ((*by_key)[1], extra);
    const auto map = device->GetMeasurementValueMap();
    ASSERT_EQ(map.count("101100"), 1u);
    EXPECT_EQ(map.at("101100")->size(), 3u);
}

// A value made with its texts keeps them in a store of its own.
TEST(MeasurementLayoutTest, AValueOfItsOwn) {
    MeasurementValue value("0105", "00", "603202", "kWh");
    EXPECT_EQ(value.GetBranchNo(), "01");
    EXPECT_EQ(value.GetStore()->GetLayout().GetEntryCount(), 1u);
    value.SetSummaryInfo(4, 70000, 5);
    EXPECT_EQ(value.GetSummaryScale(), 32767) << "a scale beyond 16 bits is held at the end";
    value.SetValue(nullptr, 3.0);
    EXPECT_EQ(value.GetTime(), nullptr);
    EXPECT_EQ(value.GetValue(), 3.0);
}

}  // namespace
}  // namespace orvf
