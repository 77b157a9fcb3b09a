// The values of a device made from a definition reach its summary and
// catalogue by position (their slots in the model's layout), with no text to
// look up. What comes out must be what the texts give: the same replies
// decoded once by position into a device bound to its layout, and once by
// their texts into a catalogue built value by value, write the same summary
// rows and show the same catalogue values, in the same order.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "devicedef/DeviceDefinitionReader.h"
#include "devicedef/DeviceOperation.h"
#include "devicedef/DeviceOperationInterface.h"
#include "devicedef/Variables.h"
#include "foundation/TimeStamp.h"
#include "foundation/XmlNode.h"
#include "message/MeasurementDevice.h"
#include "message/MeasurementLayout.h"
#include "message/MeasurementStore.h"
#include "message/MeasurementValue.h"
#include "support/TestRoot.h"
#include "upload/MeasurementValueManager.h"
#include "upload/SummaryDevice.h"
#include "upload/SummaryFlowTestSupport.h"

namespace orvf {
namespace {

using namespace summary_flow;

const std::string kKey = "0103";

// One read of registers 0 to 12: every summary kind, the base-unit rules,
// scales, a group of two (branches 01 and 02), a counter with its range and
// the companion the definition adds for 603202 (604202, a counter too).
const std::string kVariables = R"(
  <lggrdev:VariableInfo Type="uint16" Name="Power" Address="0" MeasurementId="111202" Unit="kW"/>
  <lggrdev:VariableInfo Type="uint16" Name="Current" Address="1" MeasurementId="111201" Unit="W"/>
  <lggrdev:VariableInfo Type="uint16" Name="Milli" Address="2" ScaleFactor="1" MeasurementId="101101" Unit="mA"/>
  <lggrdev:VariableInfo Type="uint16" Name="Input2" Address="4" ScaleFactor="2" MeasurementId="101100" Unit="V"/>
  <lggrdev:VariableInfo Type="uint16" Name="Input1" Address="3" ScaleFactor="2" MeasurementId="101100" Unit="V"/>
  <lggrdev:VariableInfo Type="uint32" Name="Import" Address="5" ScaleFactor="1" MeasurementId="603202" Unit="kWh"/>
  <lggrdev:VariableInfo Type="uint32" Name="Total" Address="7" MeasurementId="114202" Unit="kWh" maxvalue="65535"/>
  <lggrdev:VariableInfo Type="int16" Name="Status" Address="9" MeasurementId="112202"/>
  <lggrdev:VariableInfo Type="uint16" Name="Mega" Address="10" MeasurementId="115103" Unit="mwh"/>
  <lggrdev:VariableInfo Type="int16" Name="Temperature" Address="11" ScaleFactor="-1" MeasurementId="131005" Unit="degC"/>
  <lggrdev:VariableInfo Type="uint16" Name="Plain" Address="12" MeasurementId="721034" Unit="%"/>
)";

std::shared_ptr<DeviceOperation> Definition() {
    const std::string text =
        R"(<lggrdev:Devices xmlns:lggrdev="urn:orvf:device-definition:1" FileName="T.xml" Version="1"><lggrdev:Device>)"
        R"(<lggrdev:DeviceInfo><lggrdev:Type>PCS</lggrdev:Type><lggrdev:Manufacturer>T</lggrdev:Manufacturer>)"
        R"(<lggrdev:Model>T</lggrdev:Model><lggrdev:RS485Mode>ModbusRTU</lggrdev:RS485Mode></lggrdev:DeviceInfo>)"
        R"(<lggrdev:Operations><lggrdev:OperationSequence Mode="Logging" SequenceId="1">)"
        R"(<lggrdev:OperationId>1</lggrdev:OperationId></lggrdev:OperationSequence>)"
        R"(<lggrdev:OperationInfo Mode="read" OperationId="1"><lggrdev:Query QueryId="1" Function="3" Address="0")"
        R"( Number="13"/><lggrdev:Response><lggrdev:ResponseId>1</lggrdev:ResponseId></lggrdev:Response>)"
        R"(</lggrdev:OperationInfo></lggrdev:Operations><lggrdev:Properties><lggrdev:Property><lggrdev:Variables>)" +
        kVariables +
        R"(</lggrdev:Variables></lggrdev:Property><lggrdev:Queries><lggrdev:QueryInfo Name="read" QueryId="1">)"
        R"(<lggrdev:VariableInfo Type="char" Name="SlaveAddress"/><lggrdev:VariableInfo Type="char" Name="Function"/>)"
        R"(<lggrdev:VariableInfo Type="uint16" Name="Address"/><lggrdev:VariableInfo Type="uint16" Name="Number"/>)"
        R"(<lggrdev:VariableInfo Type="uint16" Name="ErrorCheck"/></lggrdev:QueryInfo></lggrdev:Queries>)"
        R"(<lggrdev:Responses><lggrdev:ResponseInfo Name="reply" ResponseId="1">)"
        R"(<lggrdev:VariableInfo Type="char" Name="SlaveAddress"/><lggrdev:VariableInfo Type="char" Name="Function"/>)"
        R"(<lggrdev:VariableInfo Type="char" Name="ByteCount"/><lggrdev:VariableInfo Type="unknownbinary" Name="Data"/>)"
        R"(<lggrdev:VariableInfo Type="uint16" Name="ErrorCheck"/></lggrdev:ResponseInfo></lggrdev:Responses>)"
        R"(<lggrdev:ErrorCheck>CRC</lggrdev:ErrorCheck></lggrdev:Properties></lggrdev:Device></lggrdev:Devices>)";
    const std::unique_ptr<XmlNode> tree = XmlNode::ParseString(text);
    return tree ? DeviceDefinitionReader::ReadDevices(kKey, *tree) : nullptr;
}

// Hands the values on as the RS-485 device controller does: branch "00" as
// "01", by position when the device is bound, else by the texts.
class SummarisingDevice : public DeviceOperationInterface {
public:
    SummarisingDevice(std::shared_ptr<SummaryDevice> summary, std::shared_ptr<MeasurementDevice> catalogue,
                      bool by_series)
        : summary_(std::move(summary)), catalogue_(std::move(catalogue)), by_series_(by_series) {}

    void SetMeasurementValue(const std::string& branch_no, const std::string& measurement_id,
                             std::int32_t scale_factor, double value, const std::string& unit) override {
        summary_->AddValue(time, branch_no == "00" ? "01" : branch_no, measurement_id, value, scale_factor, unit,
                           catalogue_, 7);
    }
    void SetSeriesValue(std::int32_t series, const std::string& branch_no, const std::string& measurement_id,
                        std::int32_t scale_factor, double value, const std::string& unit) override {
        ++by_series;
        if (!by_series_) {
            SetMeasurementValue(branch_no, measurement_id, scale_factor, value, unit);
            return;
        }
        summary_->AddSeriesValue(time, series, branch_no == "00" ? "01" : branch_no, measurement_id, value,
                                 scale_factor, unit, catalogue_, 7);
    }

    std::shared_ptr<TimeStamp> time;
    int by_series = 0;

private:
    std::shared_ptr<SummaryDevice> summary_;
    std::shared_ptr<MeasurementDevice> catalogue_;
    const bool by_series_;
};

// Registers 0 to 12 of one reply, big-endian.
std::vector<unsigned char> Reply(int step) {
    const std::uint32_t import = 100000u + 37u * static_cast<std::uint32_t>(step);
    // The counter falls once (a wrap needs the range, which only the layout
    // knows).
    const std::uint32_t total = step == 9 ? 10 : 60000u + 13u * static_cast<std::uint32_t>(step);
    const std::uint16_t words[13] = {static_cast<std::uint16_t>(1000 + 7 * step),
                                     static_cast<std::uint16_t>(1500 + 333 * step),
                                     static_cast<std::uint16_t>(2000 + step),
                                     static_cast<std::uint16_t>(35012 - step),
                                     static_cast<std::uint16_t>(36099 + step),
                                     static_cast<std::uint16_t>(import >> 16),
                                     static_cast<std::uint16_t>(import & 0xFFFF),
                                     static_cast<std::uint16_t>(total >> 16),
                                     static_cast<std::uint16_t>(total & 0xFFFF),
                                     static_cast<std::uint16_t>(step % 3),
                                     static_cast<std::uint16_t>(4 + step),
                                     static_cast<std::uint16_t>(0xFF38 + step),
                                     static_cast<std::uint16_t>(57 + step)};
    std::vector<unsigned char> bytes;
    for (const std::uint16_t word : words) {
        bytes.push_back(static_cast<unsigned char>(word >> 8));
        bytes.push_back(static_cast<unsigned char>(word & 0xFF));
    }
    return bytes;
}

struct Outcome {
    std::vector<std::string> rows;
    std::vector<std::string> catalogue;
    int by_series = 0;
};

std::string Describe(const MeasurementValue& value) {
    double latest = 0.0;
    const std::shared_ptr<TimeStamp> time = value.GetTimeAndValue(&latest);
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, "%.17g|%.17g|%d|%d|%d", latest, value.GetSummaryValue(),
                  static_cast<int>(value.GetSummaryScale()), static_cast<int>(value.GetDeviceId()),
                  value.IsCsvOutputDone() ? 1 : 0);
    return value.GetPhysicalId() + "|" + value.GetKey() + "|" + value.GetUnit() + "|" + value.GetDisplayName() + "|" +
           (time ? time->ToDateTimeString() : std::string("-")) + "|" + numbers;
}

// Twelve replies 50 s apart with the summaries of five minutes between
// them, and a stop's summary; then the rows and the catalogue as readers
// see it.
Outcome RunReplies(bool by_series) {
    TestRoot root;
    SetClock("2024-05-01 10:00:00");
    const std::shared_ptr<DeviceOperation> definition = Definition();
    EXPECT_NE(definition, nullptr);
    if (!definition) return {};
    std::shared_ptr<MeasurementDevice> catalogue;
    std::shared_ptr<SummaryDevice> summary;
    if (by_series) {
        catalogue = definition->CreateMeasurementDevice(kKey);
        summary = std::make_shared<SummaryDevice>(kKey, catalogue);
    } else {
        catalogue = std::make_shared<MeasurementDevice>(kKey);
        definition->GetVariables()->AddMeasurementValues(catalogue);
        summary = std::make_shared<SummaryDevice>(kKey);
    }
    MeasurementValueManager::GetInstance()->AddMeasurementDevice(catalogue);
    SummarisingDevice device(summary, catalogue, by_series);
    const auto base = At("2024-05-01 10:01:10");
    int next_summary = 5;
    for (int step = 0; step < 12; ++step) {
        device.time = std::make_shared<TimeStamp>(*base);
        device.time->Add(Poco::Timespan::SECONDS, 50 * step);
        const int minute = 1 + (70 + 50 * step) / 60;
        if (minute > next_summary) {
            char text[32];
            std::snprintf(text, sizeof text, "2024-05-01 10:%02d:00", next_summary);
            summary->Summarize(At(text));
            next_summary += 5;
        }
        const std::vector<unsigned char> reply = Reply(step);
        definition->GetVariables()->ReceiveMeasurementValues(&device, reply.data(),
                                                             static_cast<std::int32_t>(reply.size()), 0);
    }
    summary->Summarize(At("2024-05-01 10:15:00"), true);
    Flush();

    Outcome outcome;
    outcome.rows = Rows(DayFile("20240501"));
    outcome.by_series = device.by_series;
    // Each query's names as it gave them.
    MeasurementValueList values;
    MeasurementValueManager::GetInstance()->GetMeasurementValues(kKey, "PCS", values);
    for (const auto& value : values) outcome.catalogue.push_back(Describe(*value));
    const std::size_t built_in = values.size();
    MeasurementValueManager::GetInstance()->GetAllMeasurementValues(kKey, "PCS", values);
    for (std::size_t i = built_in; i < values.size(); ++i) outcome.catalogue.push_back(Describe(*values[i]));
    std::int32_t device_id = 0;
    double summary_value = 0.0;
    std::int32_t scale = 0;
    for (const auto& value : values) {
        if (value->TakeForCsvOutput(&device_id, &summary_value, &scale)) {
            outcome.catalogue.push_back("csv " + value->GetKey() + " " + std::to_string(summary_value));
        }
    }
    Clock::Reset();
    return outcome;
}

TEST(SummarySeriesTest, ValuesByPositionGiveWhatTheirTextsGive) {
    const Outcome texts = RunReplies(false);
    const Outcome series = RunReplies(true);
    // Every measured variable went by position (the texts' run hands them
    // on by text).
    EXPECT_EQ(series.by_series, 12 * 12);
    ASSERT_FALSE(texts.rows.empty());
    EXPECT_EQ(series.rows, texts.rows);
    ASSERT_FALSE(texts.catalogue.empty());
    EXPECT_EQ(series.catalogue, texts.catalogue);
    // Each kind wrote its rows, the counters their spread rows.
    std::string rows;
    for (const auto& row : series.rows) rows += row + "\n";
    for (const char* part : {"010301111202|2024-05-01 10:05:00|", "010301114202|2024-05-01 10:10:00|",
                             "010301604202|2024-05-01 10:05:00|", "010302101100|2024-05-01 10:15:00|",
                             "010301112202|2024-05-01 10:05:00|0.0|2|0|7|0"}) {
        EXPECT_NE(rows.find(part), std::string::npos) << part << "\n" << rows;
    }
}

// The layout of a definition: one entry per measured variable in catalogue
// order, a slot per key, the counter range from "maxvalue", and each
// measured variable knowing its slot.
TEST(SummarySeriesTest, TheDefinitionGivesEachMeasuredVariableItsSlot) {
    TestRoot root;
    const std::shared_ptr<DeviceOperation> definition = Definition();
    ASSERT_NE(definition, nullptr);
    const auto catalogue = definition->CreateMeasurementDevice(kKey);
    ASSERT_NE(catalogue->GetStore(), nullptr);
    const MeasurementLayout& layout = catalogue->GetStore()->GetLayout();
    const VariableList& measured = definition->GetVariables()->GetMeasurementVariables();
    ASSERT_EQ(layout.GetEntryCount(), measured.size());
    for (std::uint32_t i = 0; i < measured.size(); ++i) {
        SCOPED_TRACE(measured[i]->GetName());
        const auto slot = static_cast<std::uint32_t>(measured[i]->GetSeries());
        EXPECT_EQ(layout.GetEntrySlot(i), slot);
        EXPECT_EQ(layout.GetSlotMeasurementId(slot), measured[i]->GetMeasurementId());
        EXPECT_EQ(layout.GetSlotBranchNo(slot), MeasurementLayout::StoredBranchNo(measured[i]->GetBranchNo()));
    }
    const std::int32_t total = layout.FindSlot("01", "114202");
    ASSERT_GE(total, 0);
    double min = -1;
    double max = -1;
    EXPECT_TRUE(layout.GetCounterRange(static_cast<std::uint32_t>(total), &min, &max));
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 65535);
    EXPECT_FALSE(layout.GetCounterRange(static_cast<std::uint32_t>(layout.FindSlot("01", "604202")), &min, &max));
    EXPECT_EQ(layout.FindSlot("00", "111202"), -1) << "the stored branch is 01";
    // Two devices of the model share the layout, not the records.
    const auto other = definition->CreateMeasurementDevice("0104");
    EXPECT_EQ(&other->GetStore()->GetLayout(), &layout);
    EXPECT_NE(other->GetStore(), catalogue->GetStore());
}

}  // namespace
}  // namespace orvf
