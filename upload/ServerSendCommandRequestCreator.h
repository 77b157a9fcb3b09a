#pragma once

#include <memory>
#include <string>
#include <vector>

#include "database/OutputControlHistoryData.h"
#include "database/OutputControlScheduleData.h"
#include "database/OvgrRprHistoryData.h"
#include "message/PVXMLElement.h"

namespace orvf {

class ServerSendCommandRequest;
class TimeStamp;
class XmlNode;

// Builds the requests the logger sends to the cloud server: one commandRequest
// document per command, with a fresh request id, wrapped in a
// SendRequestCommand and a new ServerSendCommandRequest whose URL is the
// plant's serverUrl.
//
// Every builder returns a new request with one reference, which the caller
// owns: hand it to ServerSendManager::Send, or release it. Builders run on
// any thread; the only shared state is the atomic request id counter.
// Exceptions of the framework while building are not caught.
class ServerSendCommandRequestCreator {
public:
    using ElementList = PVXMLElement::ElementList;
    using ScheduleList = std::vector<OutputControlScheduleData>;
    using OCHistoryList = std::vector<std::shared_ptr<OutputControlHistoryData>>;
    using ORHistoryList = std::vector<std::shared_ptr<OvgrRprHistoryData>>;

    ServerSendCommandRequestCreator() = delete;

    // "ReceiveLog": the summary rows wrapped in sun_summary_data.
    static ServerSendCommandRequest* CreateReceiveLog(const ElementList& records);
    // "ReceiveMeasurementData": the same for resent summary rows.
    static ServerSendCommandRequest* CreateReceiveMeasurementData(const ElementList& records);
    // "ReceiveError": the error records, wrapped, with the indexes they have.
    static ServerSendCommandRequest* CreateReceiveErrorList(const ElementList& records);
    // "ReceiveError" with one error record, index 1. A null time throws
    // Poco::InvalidArgumentException.
    static ServerSendCommandRequest* CreateReceiveError(const std::string& physical_id, const std::string& level,
                                                        const std::string& error_code, std::unique_ptr<TimeStamp> time,
                                                        const std::string& device_name,
                                                        const std::string& device_number);
    // "OutputContactChanged": the contact records, wrapped.
    static ServerSendCommandRequest* CreateOutputContactChanged(const ElementList& records);
    // "ReceiveConfig": requestData holding the settings tree (taken over).
    // Null without a tree (nothing could be sent): no request, no id taken.
    static ServerSendCommandRequest* CreateReceiveConfig(std::unique_ptr<XmlNode> tree);
    // "ReplaceConfig": the three texts as records x=1..3; the commandRequest
    // carries the given ids, not the plant's.
    static ServerSendCommandRequest* CreateReplaceConfig(const std::string& plant_id, const std::string& logger_id,
                                                         const std::string& logger_serial);
    // "RelocateDevice": the tree itself is the data element. Null without a
    // tree: no request, no id taken.
    static ServerSendCommandRequest* CreateRelocateDevice(std::unique_ptr<XmlNode> tree);
    // "RelocateDevice": per text an `l` (x=1, 2, ...) holding `p` x=1 empty
    // and `p` x=2 the text.
    static ServerSendCommandRequest* CreateRelocateDeviceList(const std::vector<std::string>& texts);
    // "UpdateApplicationResponse": the installed package versions (`p`, x
    // from 1, attribute name), then `status` (attribute id) and `detail`.
    static ServerSendCommandRequest* CreateUpdateApplicationResponse(const std::string& status, const std::string& id,
                                                                     const std::string& detail);
    // "GetUseParticularThreshold": `date` holding the current time.
    static ServerSendCommandRequest* CreateGetUseParticularThreshold();
    // "SendLoggerAlertMail": eight records x=1..8, the second the time. A
    // null time throws Poco::InvalidArgumentException.
    static ServerSendCommandRequest* CreateSendLoggerAlertMail(
        const std::string& error_level, std::unique_ptr<TimeStamp> time, const std::string& error_code,
        const std::string& error_description, const std::string& pcs_name, const std::string& device_name,
        const std::string& contact_number, const std::string& contact_name);
    // "GetDeviceConfigList": an empty requestData.
    static ServerSendCommandRequest* CreateGetDeviceConfigList();
    // "UpdateOutputControlSchedule": one `li` (attribute date = the date
    // text) holding per entry a `p` with its rate and its time as `date`.
    static ServerSendCommandRequest* CreateUpdateOutputControlSchedule(const std::string& date,
                                                                       const ScheduleList& entries);
    // "SettingEditEndForLogger", built for the local reset and never sent:
    // requestData holding DefaultSystemSetting.xml. Null (nothing else done)
    // without that file; otherwise both histories are emptied first.
    static ServerSendCommandRequest* CreateSettingEditEndForLogger();
    // "UpdateOutputControlHistory": requestData holding the rows' `li`. A row
    // whose time does not read throws Poco::SyntaxException.
    static ServerSendCommandRequest* CreateUpdateOutputControlHistory(const OCHistoryList& rows);
    // "UpdateOvgrUprRprHistory": the same for relay history rows.
    static ServerSendCommandRequest* CreateUpdateOvgrUprRprHistory(const ORHistoryList& rows);
    // "UpdateDeviceConfig": requestData holding the device definition file's
    // lggrdev:Devices tree, its prefix declared on it. Null (no request, no
    // id taken) when the file does not load: a request without its file is
    // never sent.
    static ServerSendCommandRequest* CreateUpdateDeviceConfig(const std::string& file_name);

    // The next request id (the first is 1), one atomic take-and-increment.
    static unsigned long TakeRequestId();
    // Tests only: the next id taken is 1 again.
    static void ResetRequestIdForTest();

private:
    // Takes an id, builds the document and wraps it.
    static ServerSendCommandRequest* Build(const std::string& command_name, const std::shared_ptr<PVXMLElement>& data);
    static ServerSendCommandRequest* BuildWrapped(const std::string& command_name, const ElementList& records);
};

}  // namespace orvf
