#pragma once

#include <memory>
#include <string>
#include <vector>

namespace orvf {

class XmlNode;
class XmlDataGeneralEchonetDeviceInfo;
class XmlDataGeneralPurchaseMeterControl;
class XmlDataGeneralSelfConsumptionControl;
class XmlDataGeneralSystem;
class XmlDataGeneralValidTime;

// The `general` section of SystemSetting.xml: addresses, cloud cooperation,
// the plant's output-control settings, the `system` block, the control
// sub-sections and the valid-time lists.
//
// The sub-records are shared read-only objects, so a reader may keep one
// after it let go of the section.
class XmlDataGeneral {
public:
    using ValidTimeList = std::vector<std::shared_ptr<XmlDataGeneralValidTime>>;

    virtual ~XmlDataGeneral();

    // Empty for a null node or a node not named `general`.
    static std::unique_ptr<XmlDataGeneral> Parse(const XmlNode* node);

    // Cooperation on and a server address present.
    bool IsCloudCooperationEnabled() const { return cloud_cooperation_ && !server_url_.empty(); }

    const std::string& GetLoggerIp() const { return logger_ip_; }
    const std::string& GetLoggerDefaultGw() const { return logger_default_gw_; }
    const std::string& GetServerUrl() const { return server_url_; }
    // False only for the text "0" (or without the element).
    bool IsCloudCooperation() const { return cloud_cooperation_; }
    std::shared_ptr<const XmlDataGeneralSystem> GetSystem() const { return system_; }
    std::shared_ptr<const XmlDataGeneralSelfConsumptionControl> GetSelfConsumptionControl() const {
        return self_consumption_control_;
    }
    std::shared_ptr<const XmlDataGeneralPurchaseMeterControl> GetPurchaseMeterControl() const {
        return purchase_meter_control_;
    }
    std::shared_ptr<const XmlDataGeneralEchonetDeviceInfo> GetEchonetDeviceInfo() const {
        return echonet_device_info_;
    }
    const std::string& GetPvStartupDate() const { return pv_startup_date_; }
    const std::string& GetOutputControlPlantId() const { return output_control_plant_id_; }
    const std::string& GetOutputScheduleInformationServerUrl() const {
        return output_schedule_information_server_url_;
    }
    // True only for the text "1".
    bool IsOutputControlStandAlone() const { return output_control_stand_alone_; }
    const std::string& GetFacilityCertifiedCapacity() const { return facility_certified_capacity_; }
    // True only for the text "1".
    bool IsElectricitySalesType() const { return electricity_sales_type_; }
    const std::string& GetOutputControlElectricityMeter() const { return output_control_electricity_meter_; }
    // Names of the output-control elements met, once per occurrence; output
    // control checks here that every element it needs was given.
    const std::vector<std::string>& GetOutputControlElements() const { return output_control_elements_; }
    bool HasOutputControlElement(const std::string& name) const;
    const ValidTimeList& GetErrorValidTime() const { return error_valid_time_; }
    const ValidTimeList& GetMeasurementValidTime() const { return measurement_valid_time_; }
    // True only for the text "1".
    bool IsUseMqtt() const { return use_mqtt_; }

private:
    XmlDataGeneral();

    static void AppendValidTimes(const XmlNode& list, ValidTimeList& entries);

    std::string logger_ip_;
    std::string logger_default_gw_;
    std::string server_url_;
    bool cloud_cooperation_ = false;
    std::shared_ptr<const XmlDataGeneralSystem> system_;
    std::shared_ptr<const XmlDataGeneralSelfConsumptionControl> self_consumption_control_;
    std::shared_ptr<const XmlDataGeneralPurchaseMeterControl> purchase_meter_control_;
    std::shared_ptr<const XmlDataGeneralEchonetDeviceInfo> echonet_device_info_;
    std::string pv_startup_date_;
    std::string output_control_plant_id_;
    std::string output_schedule_information_server_url_;
    bool output_control_stand_alone_ = false;
    std::string facility_certified_capacity_;
    bool electricity_sales_type_ = false;
    std::string output_control_electricity_meter_;
    std::vector<std::string> output_control_elements_;
    ValidTimeList error_valid_time_;
    ValidTimeList measurement_valid_time_;
    bool use_mqtt_ = false;
};

}  // namespace orvf
