/*
 * Finds the values of a registered device and decides the display name they carry. The constructor
 * fills three lookup tables: names compiled in below, names from a CSV file, and pairs of value id
 * and branch number from the ZEL settings. Devices are registered afterwards and looked up by id.
 * The three value getters share one path: fetch the device, select its values, then append them to
 * the caller's list without clearing it. The tables do not change after construction and are read
 * without the lock, which guards only devices_.
 */
#include "upload/MeasurementValueManager.h"

#include <fstream>

#include <Poco/Exception.h>

#include "foundation/FileUtil.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"
#include "message/MeasurementValue.h"
#include "upload/XmlDataItemNo.h"
#include "upload/XmlDataLogItem.h"
#include "upload/ZelSettingXmlManager.h"

namespace orvf {

namespace {

const std::string kTag = "MVManager";
const std::string kAllItems = "ALL";
// Length in characters that the id field of a name file line must have; lines with a shorter or
// longer id are skipped.
constexpr std::size_t kMeasurementIdLength = 6;

struct BuiltInName {
    const char* device_type;
    const char* measurement_id;
    const char* name;
};

// An id is unique only within its device type: 301202 has one name under UniversalMeter and
// another under PMP. The order of the rows within a type is also the order in which
// GetMeasurementValues returns the values.
const BuiltInName kBuiltInNames[] = {
    {"PCS", "101100", "入力電圧"},
    {"PCS", "101101", "入力電流"},
    {"PCS", "101102", "入力電力"},
    {"PCS", "111200", "出力電圧"},
    {"PCS", "111201", "出力電流"},
    {"PCS", "111202", "出力電力"},
    {"PCS", "114202", "積算電力量"},
    {"PCS", "623202", "負荷電力量"},
    {"PCS", "601202", "買電電力"},
    {"PCS", "603202", "買電電力量"},
    {"PCS", "703102", "充電電力量"},
    {"PCS", "713102", "放電電力量"},
    {"PCS", "113202", "積算電力量 (PV1)"},
    {"PCS", "701102", "充放電電力"},
    {"PCS", "721034", "残量"},
    {"IrradiationMeter", "401006", "日射"},
    {"IrradiationMeter", "431005", "温度"},
    {"UniversalMeter", "301202", "出力電力 (PV2)"},
    {"PMP", "301202", "入力電力"},
    {"PMP", "603202", "積算電力量"},
};

}  // namespace

MeasurementValueManager::ValueInfo::ValueInfo(const std::string& measurement_id, const std::string& name)
    : measurement_id_(measurement_id), name_(name) {}

MeasurementValueManager::ValueInfo::~ValueInfo() = default;

MeasurementValueManager::ZelValueInfo::ZelValueInfo(const std::string& value_id, const std::string& branch_no)
    : value_id_(value_id), branch_no_(branch_no) {}

MeasurementValueManager::ZelValueInfo::~ZelValueInfo() = default;

MeasurementValueManager::MeasurementValueManager() {
    LoadBuiltInNames();
    LoadNameFile();
    LoadZelItems();
}

MeasurementValueManager::~MeasurementValueManager() = default;

MeasurementValueManager* MeasurementValueManager::GetInstance() { return Singleton<MeasurementValueManager>::Get(); }

void MeasurementValueManager::ResetInstanceForTest() { Singleton<MeasurementValueManager>::Reset(); }

void MeasurementValueManager::LoadBuiltInNames() {
    for (const BuiltInName& entry : kBuiltInNames) {
        auto& list = built_in_lists_[entry.device_type];
        // The first row of a device type creates its list; later rows of that type append to it.
        if (!list) list = std::make_shared<ValueInfoList>();
        list->push_back(std::make_shared<ValueInfo>(entry.measurement_id, entry.name));
    }
}

// Fills names_from_file_ from lines of the form device type, measurement id, name. The file is
// optional: without it the table stays empty and GetAllMeasurementValues shows ids in place of
// names.
void MeasurementValueManager::LoadNameFile() {
    std::ifstream in(FileUtil::GetMeasurementIdNameSettingPath());
    if (!in.is_open()) {
        LoggerLog::Info(kTag, "Colud not load MeasurementIdNameSetting.csv file.");
        return;
    }
    // An exception ends the reading, but the lines taken in before it stay in the table.
    try {
        std::string line;
        while (std::getline(in, line)) {
            const std::vector<std::string> fields = StringUtil::Split(line, ',');
            // A line without exactly three fields is skipped, so a name cannot itself contain a
            // comma.
            if (fields.size() != 3 || fields[1].size() != kMeasurementIdLength) continue;
            std::int32_t error = 0;
            const std::int32_t id = StringUtil::ToInt(fields[1], &error);
            // The number serves only as a check; the map is keyed by the text. A field such as
            // -12345 has six characters and passes the length test, but it is turned away here.
            if (error != 0 || id < 0) continue;
            auto& names = names_from_file_[fields[0]];
            if (!names) names = std::make_shared<ValueInfoById>();
            // emplace does not overwrite, so when an id occurs twice for one device type the first
            // line wins.
            names->emplace(fields[1], std::make_shared<ValueInfo>(fields[1], fields[2]));
        }
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "MeasurementIdNameSetting.csv file err. [" + e.displayText() + "]");
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, "MeasurementIdNameSetting.csv file err. [" + std::string(e.what()) + "]");
    }
}

void MeasurementValueManager::LoadZelItems() {
    const XmlDataLogItem* item = ZelSettingXmlManager::GetInstance()->GetLogItem();
    // Without a log item no entry is made under kAllItems, and GetZelMeasurementValues then adds
    // nothing.
    if (item == nullptr) {
        LoggerLog::Debug(kTag, "ZEL: item nullptr");
        return;
    }
    auto list = std::make_shared<std::vector<std::shared_ptr<ZelValueInfo>>>();
    for (const auto& entry : item->GetItems()) {
        list->push_back(std::make_shared<ZelValueInfo>(entry->GetValueId(), entry->GetBranchNo()));
    }
    // The whole item list is stored under one fixed key, because it applies to every device
    // whatever its type.
    zel_items_[kAllItems] = list;
}

void MeasurementValueManager::AddMeasurementDevice(const std::shared_ptr<MeasurementDevice>& device) {
    if (!device) return;
    std::lock_guard<std::mutex> lock(mutex_);
    devices_[device->GetName()] = device;
}

// Returns a shared pointer copied under the lock, so the device stays alive for the caller even if
// ClearMeasurementDevices or a replacement drops it from the map meanwhile. An unknown id gives
// nullptr. The lock is released on return, so the getters query the device without holding it.
std::shared_ptr<MeasurementDevice> MeasurementValueManager::FindDevice(const std::string& device_id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = devices_.find(device_id);
    return it == devices_.end() ? nullptr : it->second;
}

void MeasurementValueManager::GetMeasurementValues(const std::string& device_id, const std::string& device_type,
                                                   MeasurementValueList& out) const {
    const std::shared_ptr<MeasurementDevice> device = FindDevice(device_id);
    const auto list = built_in_lists_.find(device_type);
    // An unknown device or a type without built-in names leaves out as it was.
    if (!device || list == built_in_lists_.end()) return;
    for (const auto& info : *list->second) {
        const auto values = device->GetMeasurementValuesWithName(info->measurement_id_, info->name_);
        // The device may have no values for an id; that id is then passed over and the rest of the
        // list still runs.
        if (values) out.insert(out.end(), values->begin(), values->end());
    }
}

void MeasurementValueManager::GetAllMeasurementValues(const std::string& device_id, const std::string& device_type,
                                                      MeasurementValueList& out) const {
    const std::shared_ptr<MeasurementDevice> device = FindDevice(device_id);
    if (!device) return;
    const auto names_it = names_from_file_.find(device_type);
    // A null pointer here means that the file names nothing for this type; the values are still
    // returned, each named by its id.
    const ValueInfoById* names = names_it == names_from_file_.end() ? nullptr : names_it->second.get();
    for (const auto& entry : device->GetMeasurementValueMap()) {
        for (const auto& value : *entry.second) {
            const std::string id = value->GetMeasurementId();
            // The empty iterator only gives the expression a value when there is no table. It must
            // not be compared or dereferenced, which is why the next line tests names first.
            const auto name = names != nullptr ? names->find(id) : ValueInfoById::const_iterator();
            // The name is set on the value object itself, so it also shows wherever else that
            // object is held. With 101100 listed for the type the value gets the name from the
            // file, otherwise it is shown as 101100.
            value->SetDisplayName(names != nullptr && name != names->end() ? name->second->name_ : id);
            out.push_back(value);
        }
    }
}

void MeasurementValueManager::GetZelMeasurementValues(const std::string& device_id, MeasurementValueList& out) const {
    const std::shared_ptr<MeasurementDevice> device = FindDevice(device_id);
    const auto items = zel_items_.find(kAllItems);
    if (!device || items == zel_items_.end()) return;
    for (const auto& item : *items->second) {
        // The branch number comes first in this call, the reverse of the order in ZelValueInfo's
        // constructor. Both are strings, so the compiler would not notice a swap.
        const auto values = device->GetMeasurementValuesByKey(item->branch_no_, item->value_id_);
        if (values) out.insert(out.end(), values->begin(), values->end());
    }
}

void MeasurementValueManager::ClearMeasurementDevices() {
    std::lock_guard<std::mutex> lock(mutex_);
    devices_.clear();
}

}  // namespace orvf
