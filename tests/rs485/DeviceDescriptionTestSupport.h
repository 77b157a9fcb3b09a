#pragma once

// Plant settings and definition files for the tests of the device and
// channel descriptions: the sample definitions copied into the definition
// folder of the current root (changed where a test needs it), and plants of
// one or more channels loaded as the daemon loads them.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "devicedef/DeviceOperation.h"
#include "devicedef/DeviceOperationFactory.h"
#include "foundation/FileUtil.h"
#include "foundation/XmlNode.h"
#include "settings/SystemSettingXmlManager.h"
#include "settings/XmlDataChannel.h"
#include "settings/XmlDataChannelList.h"

namespace orvf {
namespace description_test {

// A PCS whose DefaultParams name 9600 bit/s, 8N1; its logging list is
// sequence 1.
inline const std::string kSamplePcs = "KestrelWorks_KW-PCS10.xml";
// A sensor whose logging list is operation 1 alone.
inline const std::string kSampleSensor = "LumenSensing_LS-20.xml";

inline std::string SampleText(const std::string& name) {
    std::ifstream in(std::string(ORVF_SOURCE_DIR) + "/samples/DeviceXML/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void Replace(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The sample PCS without its output-control list: a PCS the output control
// never writes to (a case that wants one adds its own).
inline std::string PcsWithoutOControl() {
    std::string text = SampleText(kSamplePcs);
    Replace(text,
            "<lggrdev:OperationSequence Mode=\"O-control\" SequenceId=\"2\">\n"
            "        <lggrdev:OperationId>3</lggrdev:OperationId>\n"
            "      </lggrdev:OperationSequence>",
            "");
    return text;
}

// The sample PCS with other DefaultParams children; an empty text leaves no
// DefaultParams at all.
inline std::string PcsWithDefaultParams(const std::string& children) {
    std::string text = SampleText(kSamplePcs);
    const std::string open = "<lggrdev:DefaultParams>";
    const std::string close = "</lggrdev:DefaultParams>";
    const std::size_t begin = text.find(open);
    const std::size_t end = text.find(close);
    if (begin == std::string::npos || end == std::string::npos) return std::string();
    const std::string block = children.empty() ? std::string() : open + children + close;
    return text.substr(0, begin) + block + text.substr(end + close.size());
}

// The sample sensor with its only operation renumbered 7: a definition with
// operations but no logging list.
inline std::string SensorWithoutLoggingList() {
    std::string text = SampleText(kSampleSensor);
    Replace(text, "OperationId=\"1\"", "OperationId=\"7\"");
    Replace(text, "<lggrdev:OperationId>1</lggrdev:OperationId>", "<lggrdev:OperationId>7</lggrdev:OperationId>");
    return text;
}

// Writes the file into the definition folder of the current root.
inline void InstallDefinition(const std::string& name, const std::string& text) {
    const std::string folder = FileUtil::GetDeviceXmlDirPath();
    ASSERT_TRUE(FileUtil::CreateDirectory(folder, true));
    std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
    out << text;
    ASSERT_TRUE(out.good()) << name;
}

inline std::shared_ptr<DeviceOperation> LoadDefinition(const std::string& name) {
    return DeviceOperationFactory::GetInstance()->CreateDevOpeFromFile("0101", name, false);
}

// One address entry: a serial PCS (3 = 8 data bits, one stop bit, even
// parity, interval 20 in 50 ms steps) whose definition is the file named
// (no deviceSettingFile element for an empty name), with the children given
// after these (a later child of the same name wins).
inline std::string Address(int no, const std::string& children = "", const std::string& file = "Pcs") {
    return "<address no=\"" + std::to_string(no) + "\"><deviceId>" + std::to_string(no + 10) +
           "</deviceId><deviceName>DEV-" + std::to_string(no) +
           "</deviceName><modbusAddress>" + std::to_string(no + 100) +
           "</modbusAddress><errorWaitingTime>60</errorWaitingTime><type>PCS</type>" +
           (file.empty() ? std::string() : "<deviceSettingFile>" + file + "</deviceSettingFile>") +
           "<databit>3</databit><stopbit>0</stopbit><parity>0</parity>"
           "<comInterval>20</comInterval><comIntervalUnit>0</comIntervalUnit><comEnabled>1</comEnabled>" +
           children + "</address>";
}

inline std::string Channel(int no, const std::string& addresses, int baud_rate = 3, const std::string& subnet = "",
                           int reception_interval = 60) {
    return "<channel no=\"" + std::to_string(no) + "\"><baudRate>" + std::to_string(baud_rate) +
           "</baudRate><receptionInterval>" + std::to_string(reception_interval) +
           "</receptionInterval><ipAddressSubnetAddress>" + subnet + "</ipAddressSubnetAddress><addressList>" +
           addresses + "</addressList></channel>";
}

// RS-485 parameters of the plant's device list for one key.
inline std::string PcsParameters(int channel, int address, int timeout, int delimiter_type, int delimiter_bytes) {
    return "<pcsList><pcs pcsName=\"P" + std::to_string(address) + "\"><pcsGeneral><rs485Interface>" +
           std::to_string(channel) + "</rs485Interface><communicationAddress>" + std::to_string(address) +
           "</communicationAddress><timeout>" + std::to_string(timeout) + "</timeout><delimiterType>" +
           std::to_string(delimiter_type) + "</delimiterType><delimiterBytes>" + std::to_string(delimiter_bytes) +
           "</delimiterBytes></pcsGeneral></pcs></pcsList>";
}

inline void LoadPlant(const std::string& channels, const std::string& device_list = "") {
    const std::string text = "<logger loggerId=\"L1\" plantId=\"P1\" serial=\"S1\"><general/><deviceList>" +
                             device_list + "</deviceList><channelList maxDeviceId=\"31\">" + channels +
                             "</channelList></logger>";
    ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(XmlNode::ParseString(text)));
}

// The channel entry at that position of the loaded plant.
inline const XmlDataChannel& ChannelEntry(std::size_t index = 0) {
    return *SystemSettingXmlManager::GetInstance()->GetChannelList()->GetChannels().at(index);
}

inline const XmlDataChannelAddress& AddressEntry(std::size_t index = 0, std::size_t channel = 0) {
    return *ChannelEntry(channel).GetAddressList().at(index);
}

}  // namespace description_test
}  // namespace orvf
